# fish completion for ostrel-view

# Folders, and JSON files as saved scans.
function __ostrel_complete_saved_scans
    set -l token (commandline -ct)
    __fish_complete_directories $token ''
    for file in $token*.json
        test -f $file; and printf '%s\n' $file
    end
end

complete -c ostrel-view -f -a '(__ostrel_complete_saved_scans)'
complete -c ostrel-view -l diff -x -a '(__ostrel_complete_saved_scans)' -d 'Compare with an older scan: a number of the history or a saved scan'
complete -c ostrel-view -l history -r -F -d "The history's file"
complete -c ostrel-view -s h -l help -d 'Show the help and exit'
complete -c ostrel-view -l version -d 'Show the version and exit'
complete -c ostrel-view -l benchmark-open -x -a '(__ostrel_complete_saved_scans)' -d 'Open and draw a saved scan offscreen, and time it'
