// The texts of the table's cells, shared by the table, its filter and the CSV export, so what the
// operator reads, filters on and exports is one text.
import type { ActionStatus } from '../app/pageState';
import { shownText } from './deviceRow';

export function temperatureText(value: unknown): string {
  if (typeof value === 'number') return `${value.toFixed(2)}℃`;
  return `${value === undefined || value === null ? '0' : shownText(value)}℃`;
}

const kStatusWords: Record<ActionStatus, string> = { 2: 'Applying', 1: 'OK', [-1]: 'Failed' };

export function statusWord(status: ActionStatus | undefined): string {
  return status === undefined ? '' : kStatusWords[status];
}
