# fish completion for ostrel

# Folders, and JSON files as saved scans.
function __ostrel_complete_saved_scans
    set -l token (commandline -ct)
    __fish_complete_directories $token ''
    for file in $token*.json
        test -f $file; and printf '%s\n' $file
    end
end

# Whether the first argument names the command $argv[1] (diff, history), or
# with no argument, no command.
function __ostrel_command_is
    set -l words (commandline -opc)
    set -l command
    if set -q words[2]; and contains -- $words[2] diff history
        set command $words[2]
    end
    test "$command" = "$argv[1]"
end

function __ostrel_first_word
    test (count (commandline -opc)) -eq 1
end

set -l browse '__ostrel_command_is'
set -l in_diff '__ostrel_command_is diff'
set -l in_history '__ostrel_command_is history'

complete -c ostrel -f
complete -c ostrel -n $browse -a '(__fish_complete_directories)'
complete -c ostrel -n __ostrel_first_word -a 'diff history'
complete -c ostrel -n $browse -s f -x -a '(__ostrel_complete_saved_scans)' -d 'Browse a saved scan instead of scanning'
complete -c ostrel -n $browse -s o -r -F -d 'Write the scan as an export to FILE instead of browsing'
complete -c ostrel -n $browse -s x -l one-file-system -d 'Stay on the file system of DIR'
complete -c ostrel -n $browse -l exclude -x -d 'Leave out entries that match PATTERN'
complete -c ostrel -n $browse -s X -l exclude-from -r -F -d 'Leave out entries that match a pattern in FILE'
complete -c ostrel -n $browse -l record -d 'Keep the scan in the history when it is done'
complete -c ostrel -n $browse -l diff -x -a '(__ostrel_complete_saved_scans)' -d "Show each entry's change since an older scan"
complete -c ostrel -n $browse -s r -l no-delete -l read-only -d 'Browse only: no deleting'
complete -c ostrel -n $browse -l apparent-size -d 'Show apparent sizes, not disk usage'
complete -c ostrel -n $browse -l ignore-config -d 'Leave the settings file unread'
complete -c ostrel -n $browse -l min-age -x -d 'Largest files (F): modified at least DAYS days ago'
complete -c ostrel -n $browse -l max-age -x -d 'Largest files (F): modified at most DAYS days ago'
complete -c ostrel -n $browse -l min-size -x -d 'Largest files (F): of at least SIZE (100M, 2GiB)'
complete -c ostrel -n $browse -l type -x -d 'Largest files (F): of these extensions (iso,mkv)'
complete -c ostrel -n $browse -s v -l version -d 'Show the version and exit'

complete -c ostrel -n $in_diff -a '(__ostrel_complete_saved_scans)'
complete -c ostrel -n $in_diff -l json -d 'Print a JSON document instead'
complete -c ostrel -n $in_diff -l top -x -d 'List the N largest changes'
complete -c ostrel -n $in_diff -l apparent-size -d 'Compare apparent sizes, not disk usage'
complete -c ostrel -n $in_diff -s B -l bytes -d 'Sizes in bytes, not in units'
complete -c ostrel -n $in_diff -s x -l one-file-system -d 'A folder scanned now stays on its file system'

complete -c ostrel -n $in_history -a '(__fish_complete_directories)'
complete -c ostrel -n $in_history -l sizes -x -a '(__fish_complete_directories)' -d "The folder's size in every recorded scan"
complete -c ostrel -n $in_history -l forget -x -d 'Forget scan N'
complete -c ostrel -n $in_history -l older-than -x -d 'Forget the scans older than DAYS days'

# Every form takes these.
complete -c ostrel -l history -r -F -d "The history's file"
complete -c ostrel -s h -l help -d 'Show the help and exit'
