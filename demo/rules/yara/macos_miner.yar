rule macos_coin_miner_strings
{
    meta:
        description = "Strings of common command-line coin miners"
        severity = "medium"
    strings:
        $a = "stratum+tcp://" ascii
        $b = "--donate-level" ascii
    condition:
        all of them
}
