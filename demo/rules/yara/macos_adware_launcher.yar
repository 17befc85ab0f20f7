rule macos_adware_browser_hijack
{
    meta:
        description = "Launch agents that rewrite the browsers' search settings"
        severity = "low"
    strings:
        $plist = "<key>ProgramArguments</key>" ascii
        $chrome = "Default/Preferences" ascii
        $search = "default_search_provider" ascii
    condition:
        $plist and $chrome and $search
}
