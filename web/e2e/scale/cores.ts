// SPDX-License-Identifier: Apache-2.0
// Which processors the processes of a bench run may use (Linux, taskset): with
// PAGE_SCALE_SPLIT_CORES=1, the program and farmsim on processor 0, and the browser with this test
// process on processor 1, so that the page's work does not take the processor from the scan it
// measures, as on a site where the machines are hardware of their own and the operator's computer
// has a processor to spare. The browser's own processes then share one processor, so the lags and
// frames of such a run are not those of a default run. Without it, every process may run on every
// processor.
import { spawnSync } from 'node:child_process';

import { treePids } from './cpuTime';

export const kSplitCores = process.env.PAGE_SCALE_SPLIT_CORES === '1';

function pin(pids: number[], processor: number): void {
  for (const pid of pids) {
    // -a: every thread of the process, not only its first.
    const run = spawnSync('taskset', ['-a', '-p', '-c', String(processor), String(pid)], { stdio: 'ignore' });
    if (run.error) throw run.error;
  }
}

// Places the processes alive now; a browser process started later must be placed again.
export function splitCores(scan: { tool: number; farm: number }): void {
  if (!kSplitCores) return;
  const backend = [...treePids(scan.tool), ...treePids(scan.farm)];
  pin(backend, 0);
  pin(treePids(process.pid).filter((pid) => !backend.includes(pid)), 1);
}
