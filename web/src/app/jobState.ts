// SPDX-License-Identifier: Apache-2.0
// The page's jobs that fill the table, the scan and the refresh, and their one owner: the running
// job of each kind is held here and nowhere else. Starting one stops the one of its kind before
// it, and only the held job's events reach the page. Whether each runs and how far it has come are
// kept here rather than in the tabs, so that a message redraws the progress text alone, not the
// whole tab.
import { create } from 'zustand';

import type { SocketJob } from '../lib/socketJob';

interface JobState {
  // A scan's connection is open: its busy overlay shows.
  scanning: boolean;
  // "0%" to "100%"
  progress: string;
  // A refresh runs, from its start to its end.
  refreshing: boolean;
  // whole percent
  refreshProgress: number;
}

export const useJobState = create<JobState>()(() => ({ scanning: false, progress: '0%', refreshing: false, refreshProgress: 0 }));

export type JobKind = 'scan' | 'refresh';

// What the owner tells a job it started.
export interface JobTurn {
  // Whether the job is still the one held; its events count only then.
  current: () => boolean;
  // The job ended by itself and is held no more; false when it was not held by then.
  end: () => boolean;
}

const kRunningFlag = { scan: 'scanning', refresh: 'refreshing' } as const;

// A job is held from the call that starts it, so an end during that call counts.
const held: Record<JobKind, { job: SocketJob | null } | null> = { scan: null, refresh: null };

function release(kind: JobKind): void {
  held[kind] = null;
  useJobState.setState({ [kRunningFlag[kind]]: false });
}

// Stops the running job of the kind, if any.
export function stopJob(kind: JobKind): void {
  const running = held[kind];
  if (running === null) return;
  release(kind);
  running.job?.stop();
}

// Holds the job that `start` starts, in place of the kind's running job, which stops first.
export function startJob(kind: JobKind, start: (turn: JobTurn) => SocketJob): void {
  stopJob(kind);
  const mine = { job: null as SocketJob | null };
  held[kind] = mine;
  const job = start({
    current: () => held[kind] === mine,
    end: () => {
      if (held[kind] !== mine) return false;
      release(kind);
      return true;
    },
  });
  if (held[kind] === mine) mine.job = job;
}
