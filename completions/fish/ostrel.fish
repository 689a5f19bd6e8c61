# fish completion for ostrel

# Folders, and JSON files as saved scans.
function __ostrel_complete_saved_scans
    set -l token (commandline -ct)
    __fish_complete_directories $token ''
    for file in $token*.json
        test -f $file; and printf '%s\n' $file
    end
end

complete -c ostrel -f -a '(__fish_complete_directories)'
complete -c ostrel -s f -x -a '(__ostrel_complete_saved_scans)' -d 'Browse a saved scan instead of scanning'
complete -c ostrel -s o -r -F -d 'Write the scan as an export to FILE instead of browsing'
complete -c ostrel -s x -l one-file-system -d 'Stay on the file system of DIR'
complete -c ostrel -l exclude -x -d 'Leave out entries that match PATTERN'
complete -c ostrel -s X -l exclude-from -r -F -d 'Leave out entries that match a pattern in FILE'
complete -c ostrel -s r -l no-delete -l read-only -d 'Browse only: no deleting'
complete -c ostrel -l apparent-size -d 'Show apparent sizes, not disk usage'
complete -c ostrel -s h -l help -d 'Show the help and exit'
complete -c ostrel -s v -l version -d 'Show the version and exit'
