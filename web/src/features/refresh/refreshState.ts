// SPDX-License-Identifier: Apache-2.0
// The refresh of the table as a page job: started by the "Refresh" button or by the auto-refresh
// clock, one at a time with the other jobs. It waits while a scan or an action runs (a clock tick
// that falls in one is skipped); a scan or an action started while it runs takes over and ends it,
// since the operator's command comes first.
import { useSyncExternalStore } from 'react';
import { create } from 'zustand';

import { startJob, stopJob, useJobState } from '../../app/jobState';
import { usePageState } from '../../app/pageState';
import { isApplying } from '../../lib/actionStatus';
import { saveToolData } from '../../lib/toolData';
import { startRefresh } from './refreshJob';

// Minutes between two automatic refreshes; 0 is off.
export const kAutoRefreshChoices = [0, 1, 5, 15] as const;
export type AutoRefresh = (typeof kAutoRefreshChoices)[number];

export function isAutoRefresh(value: unknown): value is AutoRefresh {
  return kAutoRefreshChoices.includes(value as AutoRefresh);
}

export const useAutoRefresh = create<{ autoRefresh: AutoRefresh }>()(() => ({ autoRefresh: 0 }));

let clock: ReturnType<typeof setInterval> | null = null;

// Whether a refresh may start now: something to read and no job running.
export function refreshAllowed(): boolean {
  const { refreshing, scanning } = useJobState.getState();
  const { statusList, devices } = usePageState.getState();
  return !refreshing && !scanning && devices.length > 0 && !isApplying(statusList);
}

// Starts a refresh of every row of the table (not only the rows a filter shows); false when one
// may not start now.
export function refreshNow(): boolean {
  if (!refreshAllowed()) return false;
  const ips = usePageState.getState().devices.flatMap((row) => (row.ip === undefined ? [] : [row.ip]));
  useJobState.setState({ refreshing: true, refreshProgress: 0 });
  startJob('refresh', (turn) =>
    startRefresh(ips, {
      onProgress: (refreshProgress) => {
        if (turn.current()) useJobState.setState({ refreshProgress });
      },
      onEnd: turn.end,
    }),
  );
  return true;
}

export function stopRefresh(): void {
  stopJob('refresh');
}

// Sets the clock (restarting it from now); `store` keeps the choice in the stored record.
export function setAutoRefresh(minutes: AutoRefresh, store = true): void {
  if (clock !== null) clearInterval(clock);
  clock = minutes === 0 ? null : setInterval(refreshNow, minutes * 60_000);
  useAutoRefresh.setState({ autoRefresh: minutes });
  if (store) void saveToolData({ autoRefresh: minutes });
}

// An action starting (a device going to applying) ends a running refresh.
usePageState.subscribe((state, previous) => {
  if (useJobState.getState().refreshing && state.statusList !== previous.statusList && isApplying(state.statusList)) stopRefresh();
});

function onJobOrPageChange(listener: () => void): () => void {
  const stopJobs = useJobState.subscribe(listener);
  const stopPage = usePageState.subscribe(listener);
  return () => {
    stopJobs();
    stopPage();
  };
}

// refreshAllowed, followed as the page changes.
export function useRefreshAllowed(): boolean {
  return useSyncExternalStore(onJobOrPageChange, refreshAllowed);
}
