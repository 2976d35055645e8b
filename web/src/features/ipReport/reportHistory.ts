// SPDX-License-Identifier: Apache-2.0
// IP reports as the page keeps them: "time" turned from seconds since 1970 into local time text,
// and the history of at most 10 reports, newest first, each report once: a report is its time
// text, "ip" and "mac", so two machines reporting in the same second are two reports.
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

// The reports to keep from the data of the list of reports; anything else in it is left out.
export function keptReports(data: unknown): KeptReport[] {
  if (!Array.isArray(data)) return [];
  return data.map(keptReport).filter((report): report is KeptReport => report !== null);
}

// What tells one kept report from another.
export function reportKey(report: StoredObject): string {
  return JSON.stringify([report.time ?? null, report.ip ?? null, report.mac ?? null]);
}

// `reports` (newest first) in front of the history, each report once, at most kHistoryLength.
export function withReports(history: readonly StoredObject[], reports: readonly StoredObject[]): StoredObject[] {
  return uniqueBy([...reports, ...history], reportKey).slice(0, kHistoryLength);
}

export async function recordReports(reports: readonly KeptReport[]): Promise<void> {
  if (reports.length === 0) return;
  await changeToolData((data) => ({ historyIpReport: withReports(data.historyIpReport ?? [], reports) }));
}
