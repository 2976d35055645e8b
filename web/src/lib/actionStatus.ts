// SPDX-License-Identifier: Apache-2.0
// An address's status in the latest action on it: its request is in flight, or its outcome came.
// The Status cell shows it, the filter and the CSV export read it, and no action starts while
// any address is still applying.
export const kActionStatus = { applying: 2, ok: 1, failed: -1 } as const;
export type ActionStatus = (typeof kActionStatus)[keyof typeof kActionStatus];

// By address.
export type StatusList = Record<string, ActionStatus>;

export function isApplying(statusList: StatusList): boolean {
  return Object.values(statusList).includes(kActionStatus.applying);
}
