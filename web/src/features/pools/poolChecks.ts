// The outcome of the latest pool change's read-back per address, beside (not inside) the action
// statuses: the Status cell keeps saying whether the machine accepted the change, the pool check
// says whether its miner took it. A new pool change forgets the outcomes of the one before and
// stops its reading.
import { create } from 'zustand';

import { get } from '../../lib/request';
import type { PoolPair } from './poolCompare';
import { readBackPools, type PoolCheck, type PoolCheckOutcome, type ReadPools } from './poolReadBack';

export type PoolChecks = Record<string, PoolCheck>;

export const usePoolChecks = create<{ checks: PoolChecks }>()(() => ({ checks: {} }));

// The tag of each outcome after a row's address; the finished ones are also quick filters.
export const kPoolCheckTags: Record<PoolCheckOutcome, { label: string; color: string }> = {
  reading: { label: 'Reading pools', color: 'processing' },
  verified: { label: 'Verified', color: 'success' },
  notApplied: { label: 'Not applied', color: 'error' },
  notRead: { label: 'Not read', color: 'warning' },
};

const readPools: ReadPools = (ip) => get('/api/v1/pools', { ip });

let running: AbortController | null = null;

// Starts the read-backs of a new pool change: gives the function that checks one machine once it
// accepted the change, with the pools it was sent.
export function startPoolChecks(): (ip: string, sent: readonly PoolPair[]) => void {
  running?.abort();
  const run = new AbortController();
  running = run;
  usePoolChecks.setState({ checks: {} });
  const publish = (ip: string, check: PoolCheck) => {
    if (!run.signal.aborted) usePoolChecks.setState((s) => ({ checks: { ...s.checks, [ip]: check } }));
  };
  return (ip, sent) => {
    publish(ip, { outcome: 'reading', details: [] });
    void readBackPools(ip, sent, readPools, run.signal).then((check) => check && publish(ip, check));
  };
}
