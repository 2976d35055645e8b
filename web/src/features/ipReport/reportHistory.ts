// IP reports as the page keeps them: "time" turned from seconds since 1970 into local time text,
// and the history of at most 10 reports, newest first, each time text once.
import { changeToolData, isStoredObject, type StoredObject } from '../../lib/toolData';
import { uniqueBy } from '../../lib/uniqueBy';

export const kHistoryLength = 10;

export type KeptReport = StoredObject & { time: string };

const two = (n: number) => String(n).padStart(2, '0');

// "YYYY-MM-DD HH:MM:SS" in local time.
export function reportTimeText(seconds: unknown): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds)) return '';
  const at = new Date(seconds * 1000);
  return `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())} ${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`;
}

// The report to keep from a poll's data, or null when no report has come.
export function keptReport(data: unknown): KeptReport | null {
  if (!isStoredObject(data) || Object.keys(data).length === 0) return null;
  return { ...data, time: reportTimeText(data.time) };
}

export function withReport(history: readonly StoredObject[], report: KeptReport): StoredObject[] {
  return uniqueBy([report, ...history], 'time').slice(0, kHistoryLength);
}

export async function recordReport(report: KeptReport): Promise<void> {
  await changeToolData((data) => ({ historyIpReport: withReport(data.historyIpReport ?? [], report) }));
}
