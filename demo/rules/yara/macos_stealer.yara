rule macos_keychain_stealer
{
    meta:
        description = "Reads the login keychain and posts it to a remote host"
        severity = "critical"
    strings:
        $k = "login.keychain-db" ascii
        $p = "security dump-keychain" ascii
    condition:
        any of them
}
