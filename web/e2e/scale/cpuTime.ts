// SPDX-License-Identifier: Apache-2.0
// CPU time of processes from /proc (Linux): a process and every process below it, so that a
// browser's renderer, GPU and utility processes count with it.
import { readdirSync, readFileSync } from 'node:fs';

const kTicksPerSecond = 100;

interface Stat {
  parent: number;
  ticks: number;
}

function readStat(pid: number): Stat | undefined {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The command name is in parentheses and may hold blanks: the fields after it are fixed.
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
  } catch {
    return undefined;
  }
}

// `root` and every process below it that is alive now, with what /proc says of each.
function tree(root: number): Map<number, Stat> {
  const stats = new Map<number, Stat>();
  for (const entry of readdirSync('/proc')) {
    const pid = Number(entry);
    if (!Number.isInteger(pid)) continue;
    const stat = readStat(pid);
    if (stat) stats.set(pid, stat);
  }
  const inTree = (pid: number): boolean => {
    for (let at = pid, steps = 0; at > 1 && steps < 64; steps += 1) {
      if (at === root) return true;
      at = stats.get(at)?.parent ?? 0;
    }
    return false;
  };
  return new Map([...stats].filter(([pid]) => inTree(pid)));
}

export function treePids(root: number): number[] {
  return [...tree(root).keys()];
}

// Milliseconds of CPU (user and system) used so far by `root` and its descendants alive now.
export function treeCpuMs(root: number): number {
  let ticks = 0;
  for (const stat of tree(root).values()) ticks += stat.ticks;
  return (ticks * 1000) / kTicksPerSecond;
}
