// SPDX-License-Identifier: Apache-2.0
// The reports the dialog lists: every report received since it opened (newest first), then the
// earlier ones of the history, each once. Two marks help the operator walking down a rack: a
// report whose "ip" is not the address it came from, and an address conflict, where machines of
// different MACs reported the same "ip" since the dialog opened.
import { shownText } from '../../lib/deviceRow';
import type { StoredObject } from '../../lib/toolData';
import { uniqueBy } from '../../lib/uniqueBy';
import { reportKey } from './reportHistory';

export interface ListedReport {
  key: string;
  report: StoredObject;
  // "ip" is there and is not "source" (reports kept before sources were known have no mark).
  sourceDiffers: boolean;
  // Other MACs reported the same "ip" since the dialog opened.
  conflict: boolean;
}

// MACs compare without regard to case or blanks around them: AA:BB and aa:bb are one machine.
function macOf(report: StoredObject): string {
  return typeof report.mac === 'string' ? report.mac.trim().toLowerCase() : '';
}

// The addresses that more than one MAC reported among `reports`.
export function conflictingIps(reports: readonly StoredObject[]): Set<string> {
  const macsByIp = new Map<string, Set<string>>();
  for (const report of reports) {
    const mac = macOf(report);
    if (typeof report.ip !== 'string' || report.ip === '' || mac === '') continue;
    const macs = macsByIp.get(report.ip) ?? new Set<string>();
    macs.add(mac);
    macsByIp.set(report.ip, macs);
  }
  return new Set([...macsByIp].filter(([, macs]) => macs.size > 1).map(([ip]) => ip));
}

export function sourceDiffers(report: StoredObject): boolean {
  return typeof report.source === 'string' && shownText(report.ip) !== '' && report.ip !== report.source;
}

export function listedReports(received: readonly StoredObject[], history: readonly StoredObject[]): ListedReport[] {
  const conflicts = conflictingIps(received);
  const receivedKeys = new Set(received.map(reportKey));
  return uniqueBy([...received, ...history], reportKey).map((report) => {
    const key = reportKey(report);
    return {
      key,
      report,
      sourceDiffers: sourceDiffers(report),
      conflict: receivedKeys.has(key) && typeof report.ip === 'string' && conflicts.has(report.ip),
    };
  });
}
