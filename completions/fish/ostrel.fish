# fish completion for ostrel
complete -c ostrel -f -a '(__fish_complete_directories)'
complete -c ostrel -s x -l one-file-system -d 'Stay on the file system of DIR'
complete -c ostrel -l exclude -x -d 'Leave out entries that match PATTERN'
complete -c ostrel -s X -l exclude-from -r -F -d 'Leave out entries that match a pattern in FILE'
complete -c ostrel -s r -l no-delete -l read-only -d 'Browse only: no deleting'
complete -c ostrel -l apparent-size -d 'Show apparent sizes, not disk usage'
complete -c ostrel -s h -l help -d 'Show the help and exit'
complete -c ostrel -s v -l version -d 'Show the version and exit'
