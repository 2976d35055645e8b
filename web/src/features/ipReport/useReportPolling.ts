// SPDX-License-Identifier: Apache-2.0
// While the report dialog is open: ask for the last report and for every report received since
// the dialog opened at once, and again 2 s after both answers (or failures); keep new reports in
// the history, and show the latest. Closing stops the polling and drops the effect of answers
// still on their way.
import { useEffect, useState } from 'react';

import { get, isSuccess } from '../../lib/request';
import { loadToolData, type StoredObject } from '../../lib/toolData';
import { useToolData } from '../../lib/useToolData';
import { keptReport, keptReports, recordReports, type KeptReport } from './reportHistory';

export const kPollIntervalMs = 2000;

export interface ReportPolling {
  latest: KeptReport | null;
  // Every report since the dialog opened, newest first, as the backend lists them.
  received: KeptReport[];
  history: StoredObject[];
}

export function useReportPolling(open: boolean): ReportPolling {
  const [latest, setLatest] = useState<KeptReport | null>(null);
  const [received, setReceived] = useState<KeptReport[]>([]);
  const [history, setHistory] = useState<StoredObject[]>([]);

  useToolData(open ? (stored) => setHistory(stored.historyIpReport ?? []) : null, [open]);

  useEffect(() => {
    if (!open) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    setLatest(null);
    setReceived([]);

    const poll = async () => {
      const [last, all] = await Promise.all([
        get('/api/v1/ipReport').catch(() => null),
        get('/api/v1/ipReports').catch(() => null),
      ]);
      if (!live) return;
      const report = isSuccess(last) ? keptReport(last.data) : null;
      // A failed list keeps the one shown: what was received stays received.
      const list = isSuccess(all) ? keptReports(all.data) : null;
      await recordReports([...(list ?? []), ...(report ? [report] : [])]);
      const stored = await loadToolData();
      if (!live) return;
      setLatest(report);
      if (list) setReceived(list);
      setHistory(stored.historyIpReport ?? []);
      timer = setTimeout(() => void poll(), kPollIntervalMs);
    };
    void poll();

    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [open]);

  return { latest, received, history };
}
