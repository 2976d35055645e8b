// SPDX-License-Identifier: Apache-2.0
// The read-backs of a pool change, into the page's pool checks (app/poolCheckState.ts). A new pool
// change forgets the outcomes of the one before and stops its reading.
import { usePoolChecks, type PoolCheck } from '../../app/poolCheckState';
import { get } from '../../lib/request';
import type { PoolPair } from './poolCompare';
import { readBackPools, type ReadPools } from './poolReadBack';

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
