# fish completion for ostrel-scan-mpi: its command line is ostrel-scan's.

source (status dirname)/ostrel-scan.fish
complete -c ostrel-scan-mpi --wraps ostrel-scan
