// SPDX-License-Identifier: Apache-2.0
// The texts of the table's cells, shared by the table, its filter and the CSV export, so what the
// operator reads, filters on and exports is one text.
import { kActionStatus, type ActionStatus } from './actionStatus';
import { shownText } from './deviceRow';

export function temperatureText(value: unknown): string {
  if (typeof value === 'number') return `${value.toFixed(2)}℃`;
  return `${value === undefined || value === null ? '0' : shownText(value)}℃`;
}

const kStatusWords: Record<ActionStatus, string> = {
  [kActionStatus.applying]: 'Applying',
  [kActionStatus.ok]: 'OK',
  [kActionStatus.failed]: 'Failed',
};

export function statusWord(status: ActionStatus | undefined): string {
  return status === undefined ? '' : kStatusWords[status];
}
