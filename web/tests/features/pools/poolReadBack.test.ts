// SPDX-License-Identifier: Apache-2.0
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { PoolCheck } from '../../../src/app/poolCheckState';
import type { PoolPair } from '../../../src/features/pools/poolCompare';
import { kPoolReadGapMs, readBackPools } from '../../../src/features/pools/poolReadBack';

const kSent: PoolPair[] = [
  { url: 'stratum+tcp://one:3333', user: 'w1' },
  { url: 'stratum+tcp://two:3333', user: 'w2' },
  { url: 'stratum+tcp://three:3333', user: 'w3' },
];
const kOld: PoolPair[] = kSent.map((pool) => ({ ...pool, user: 'old' }));

const ok = (data: unknown) => ({ code: 200, data, message: 'OK' });
const failed = (text: string) => ({ code: 500, data: text, message: 'ERROR' });
type Answer = unknown | Error;

// A machine whose reads answer `answers` in turn (the last one again when they run out); gives
// the moments of the reads, in ms of the fake clock.
function machine(answers: Answer[]) {
  const times: number[] = [];
  const read = vi.fn(async () => {
    times.push(Date.now());
    const answer = answers[Math.min(times.length, answers.length) - 1];
    if (answer instanceof Error) throw answer;
    return answer;
  });
  return { read, times };
}

async function runToEnd(answers: Answer[], signal?: AbortSignal) {
  const { read, times } = machine(answers);
  let outcome: PoolCheck | null | undefined;
  void readBackPools('10.0.0.5', kSent, read, signal).then((check) => (outcome = check));
  await vi.advanceTimersByTimeAsync(60_000);
  return { outcome, times };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('readBackPools', () => {
  it('stops at the third read, the first that lists the pools sent', async () => {
    const { outcome, times } = await runToEnd([ok(kOld), failed('Read pools failed: dial tcp: Connection refused'), ok(kSent), ok(kOld)]);
    expect(outcome).toEqual({ outcome: 'verified', details: [] });
    expect(times).toEqual([0, kPoolReadGapMs, 2 * kPoolReadGapMs]);
  });

  it('reads five times and names what differs on the last read when the pools never match', async () => {
    const last = [kSent[0], { ...kSent[1], user: 'w2.0x5' }, kSent[2]];
    const { outcome, times } = await runToEnd([ok(kOld), ok(kOld), ok(kOld), ok(kOld), ok(last)]);
    expect(outcome).toEqual({ outcome: 'notApplied', details: ['Pool2 Worker: sent "w2", read "w2.0x5"'] });
    expect(times).toEqual([0, 3000, 6000, 9000, 12000]);
  });

  it('keeps the differences of the last read that succeeded when later reads fail', async () => {
    const { outcome, times } = await runToEnd([ok(kOld), failed('Read pools failed: dial tcp: Connection refused')]);
    expect(outcome?.outcome).toBe('notApplied');
    expect(outcome?.details).toContain('Pool1 Worker: sent "w1", read "old"');
    expect(times).toHaveLength(5);
  });

  it.each<[string, Answer[], string]>([
    ['failure envelopes', [failed('Read pools failed: dial tcp 10.0.0.5:4028: i/o timeout')], 'Read pools failed: dial tcp 10.0.0.5:4028: i/o timeout'],
    ['no answer from the program', [new Error('GET /api/v1/pools?ip=10.0.0.5: HTTP 500')], 'GET /api/v1/pools?ip=10.0.0.5: HTTP 500'],
    ['a success without a pool list', [ok([{ url: 'u' }])], 'the program answered without a pool list'],
    ['the last failure counts', [new Error('first'), failed('Read pools failed: last')], 'Read pools failed: last'],
  ])('gives "notRead" with the failure after five reads that all failed: %s', async (_name, answers, detail) => {
    const { outcome, times } = await runToEnd(answers);
    expect(outcome).toEqual({ outcome: 'notRead', details: [detail] });
    expect(times).toHaveLength(5);
  });

  it('stops reading and gives nothing once stopped', async () => {
    const stop = new AbortController();
    const { read, times } = machine([ok(kOld)]);
    let outcome: PoolCheck | null | undefined;
    void readBackPools('10.0.0.5', kSent, read, stop.signal).then((check) => (outcome = check));
    await vi.advanceTimersByTimeAsync(kPoolReadGapMs + 1);
    stop.abort();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(outcome).toBeNull();
    expect(times).toEqual([0, kPoolReadGapMs]);
  });
});
