// SPDX-License-Identifier: Apache-2.0
// The addresses that did not answer their last refresh. A set of its own beside the action
// statuses: the Status cell keeps showing action results, and an offline row keeps its last
// values until the machine answers again (a refresh or a scan that finds it).
import { useMemo } from 'react';
import { create } from 'zustand';

import type { DeviceRow } from '../lib/deviceRow';

interface OfflineState {
  offline: ReadonlySet<string>;
}

export const useOffline = create<OfflineState>()(() => ({ offline: new Set<string>() }));

// Takes the outcome of one refresh message: `answered` are back, `silent` are offline.
export function markAnswers(answered: readonly string[], silent: readonly string[]): void {
  const current = useOffline.getState().offline;
  if (silent.every((ip) => current.has(ip)) && !answered.some((ip) => current.has(ip))) return;
  const next = new Set(current);
  for (const ip of answered) next.delete(ip);
  for (const ip of silent) next.add(ip);
  useOffline.setState({ offline: next });
}

// A scan empties the table and finds again every machine that answers.
export function clearOffline(): void {
  if (useOffline.getState().offline.size > 0) useOffline.setState({ offline: new Set<string>() });
}

export function useIsOffline(ip: string | undefined): boolean {
  return useOffline((s) => ip !== undefined && s.offline.has(ip));
}

export function isRowOffline(row: DeviceRow, offline: ReadonlySet<string>): boolean {
  return row.ip !== undefined && offline.has(row.ip);
}

// How many rows of the table are offline.
export function useOfflineCount(devices: readonly DeviceRow[]): number {
  const offline = useOffline((s) => s.offline);
  return useMemo(() => (offline.size === 0 ? 0 : devices.filter((row) => isRowOffline(row, offline)).length), [devices, offline]);
}
