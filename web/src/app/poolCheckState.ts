// SPDX-License-Identifier: Apache-2.0
// The outcome of the latest pool change's read-back per address, beside (not inside) the action
// statuses: the Status cell keeps saying whether the machine accepted the change, the pool check
// says whether its miner took it. The Pools tab fills it; the table shows and filters on it.
import { create } from 'zustand';

// "reading" until the outcome is known. "verified": a read listed the pools sent. "notApplied": a
// read succeeded, and none listed them; details are the differences of the last read that
// succeeded. "notRead": no read succeeded; details hold the last failure.
export type PoolCheckOutcome = 'reading' | 'verified' | 'notApplied' | 'notRead';

export interface PoolCheck {
  outcome: PoolCheckOutcome;
  details: readonly string[];
}

export type PoolChecks = Record<string, PoolCheck>;

export const usePoolChecks = create<{ checks: PoolChecks }>()(() => ({ checks: {} }));

// The tag of each outcome after a row's address; the finished ones are also quick filters.
export const kPoolCheckTags: Record<PoolCheckOutcome, { label: string; color: string }> = {
  reading: { label: 'Reading pools', color: 'processing' },
  verified: { label: 'Verified', color: 'success' },
  notApplied: { label: 'Not applied', color: 'error' },
  notRead: { label: 'Not read', color: 'warning' },
};
