// SPDX-License-Identifier: Apache-2.0
// Hash rates arrive in megahashes per second and are shown in the largest unit that keeps the
// number above its limit; both limits are strict (1000 stays 1000.00MH/S). A machine that gave no
// hash rate shows "-", never a rate of 0.
const kNoHashRate = '-';

export function HashRate(megahashes: unknown): string {
  if (typeof megahashes !== 'number' || !Number.isFinite(megahashes)) return kNoHashRate;
  const value = megahashes;
  if (value === 0) return '0.00MH/S';
  if (value > 1_000_000) return `${(value / 1_000_000).toFixed(2)}TH/S`;
  if (value > 1_000) return `${(value / 1_000).toFixed(2)}GH/S`;
  return `${value.toFixed(2)}MH/S`;
}
