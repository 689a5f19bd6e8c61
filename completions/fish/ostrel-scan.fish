# fish completion for ostrel-scan

# Folders, and JSON files as saved scans.
function __ostrel_complete_saved_scans
    set -l token (commandline -ct)
    __fish_complete_directories $token ''
    for file in $token*.json
        test -f $file; and printf '%s\n' $file
    end
end

complete -c ostrel-scan -f -a '(__fish_complete_directories)'
complete -c ostrel-scan -l json -d 'Print the report as JSON'
complete -c ostrel-scan -l top -x -d 'List the N largest folders inside the path'
complete -c ostrel-scan -l tree-json -x -a '(__ostrel_complete_saved_scans)' -d 'Write the whole tree as JSON to FILE'
complete -c ostrel-scan -l progress-file -r -F -d 'Keep FILE up to date with the progress'
