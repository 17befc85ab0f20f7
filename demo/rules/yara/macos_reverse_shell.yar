rule macos_reverse_shell_oneliner
{
    meta:
        description = "Shell one-liners that connect back to a remote listener"
        severity = "high"
    strings:
        $bash = "/dev/tcp/" ascii
        $nc = "nc -e /bin/sh" ascii
        $py = "socket.socket(socket.AF_INET" ascii
    condition:
        any of them
}
