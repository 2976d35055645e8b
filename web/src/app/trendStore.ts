// SPDX-License-Identifier: Apache-2.0
// The page's one trend book: every scan and refresh message adds its machines' readings, and the
// spark lines and the drawer's charts follow the machine they show.
import { useMemo, useSyncExternalStore } from 'react';

import type { DeviceRow } from '../lib/deviceRow';
import { TrendBook, type Reading, type Trend } from '../lib/trendBook';

const book = new TrendBook();
const listeners = new Set<() => void>();

function numberOrNaN(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : NaN;
}

function* readings(rows: readonly DeviceRow[]): Generator<Reading> {
  for (const row of rows) {
    if (row.ip !== undefined) yield { ip: row.ip, average: numberOrNaN(row.average), temperature: numberOrNaN(row.temperature) };
  }
}

export function recordTrends(rows: readonly DeviceRow[]): void {
  if (rows.length === 0) return;
  book.record(readings(rows));
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// The machine's trend, drawn again whenever a reading of it arrives.
export function useTrend(ip: string): Trend {
  const stamp = useSyncExternalStore(subscribe, () => book.stampOf(ip));
  // The book changes in place; its stamp for the machine tells when.
  return useMemo(() => book.trendOf(ip), [ip, stamp]);
}
