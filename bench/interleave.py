#!/usr/bin/env python3
# Times whole commands against each other on a noisy machine: each round runs
# every command once (page cache dropped before each unless WARM is set; that
# needs root), the order reversed every other round; prints each median and
# mean, and the median of the per-round ratios to the last command.
#
#   bench/interleave.py ROUNDS CMD... 
import subprocess, sys, time, statistics, os, resource
rounds=int(sys.argv[1]); cmds=sys.argv[2:]
cold = os.environ.get('WARM') is None
times={c:[] for c in cmds}
for r in range(rounds):
    order = cmds if r%2==0 else list(reversed(cmds))
    for c in order:
        if cold:
            subprocess.run('sync; echo 3 > /proc/sys/vm/drop_caches', shell=True)
        t=time.monotonic(); subprocess.run(c, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL); times[c].append(time.monotonic()-t)
base=cmds[-1]
for c in cmds:
    ts=times[c]; ratios=[a/b for a,b in zip(ts,times[base])]
    print('%-60s median %.3f mean %.3f  ratio-to-last median %.3f  %s'%(c[:60], statistics.median(ts), statistics.mean(ts), statistics.median(ratios), ' '.join('%.2f'%t for t in ts)))
