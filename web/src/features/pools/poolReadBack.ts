// SPDX-License-Identifier: Apache-2.0
// Reading a machine's pools back after it accepted a pool change. A machine may restart its miner
// to apply new pools, so the pools are read up to kPoolReads times, kPoolReadGapMs apart, and the
// reading stops at the first read that lists what was sent.
import type { PoolCheck } from '../../app/poolCheckState';
import { isSuccess } from '../../lib/request';
import { poolDifferences, type PoolPair } from './poolCompare';

export const kPoolReads = 5;
export const kPoolReadGapMs = 3000;

// One read of GET /api/v1/pools?ip=...: the reply's envelope.
export type ReadPools = (ip: string) => Promise<unknown>;

function isPoolList(data: unknown): data is PoolPair[] {
  return (
    Array.isArray(data) &&
    data.every((pool: unknown) => {
      const { url, user } = (pool ?? {}) as Partial<Record<keyof PoolPair, unknown>>;
      return typeof url === 'string' && typeof user === 'string';
    })
  );
}

function failureText(reply: unknown): string {
  const data = (reply as { data?: unknown } | null)?.data;
  return typeof data === 'string' ? data : 'the program answered without a pool list';
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// The outcome for `ip`, or null when `signal` stopped the reading first.
export async function readBackPools(
  ip: string,
  sent: readonly PoolPair[],
  read: ReadPools,
  signal?: AbortSignal,
): Promise<PoolCheck | null> {
  let differences: string[] | null = null;
  let failure = '';
  for (let attempt = 0; attempt < kPoolReads; attempt += 1) {
    if (attempt > 0) await pause(kPoolReadGapMs);
    if (signal?.aborted) return null;
    let reply: unknown;
    try {
      reply = await read(ip);
    } catch (error) {
      failure = error instanceof Error ? error.message : String(error);
      continue;
    }
    if (signal?.aborted) return null;
    if (!isSuccess(reply) || !isPoolList(reply.data)) {
      failure = failureText(reply);
      continue;
    }
    differences = poolDifferences(sent, reply.data);
    if (differences.length === 0) return { outcome: 'verified', details: [] };
  }
  return differences ? { outcome: 'notApplied', details: differences } : { outcome: 'notRead', details: [failure] };
}
