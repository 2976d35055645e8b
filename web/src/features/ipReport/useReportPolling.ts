// While the report dialog is open: ask for the last report at once and again 2 s after each
// answer (or failure), keep new reports in the history, and show the latest. Closing stops the
// polling and drops the effect of an answer still on its way.
import { useEffect, useState } from 'react';

import { get, isSuccess } from '../../lib/request';
import { loadToolData, type StoredObject } from '../../lib/toolData';
import { keptReport, recordReport, type KeptReport } from './reportHistory';

export const kPollIntervalMs = 2000;

export function useReportPolling(open: boolean): { latest: KeptReport | null; history: StoredObject[] } {
  const [latest, setLatest] = useState<KeptReport | null>(null);
  const [history, setHistory] = useState<StoredObject[]>([]);

  useEffect(() => {
    if (!open) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    setLatest(null);

    const poll = async () => {
      const reply = await get('/api/v1/ipReport').catch(() => null);
      if (!live) return;
      const report = isSuccess(reply) ? keptReport(reply.data) : null;
      if (report) await recordReport(report);
      const stored = await loadToolData();
      if (!live) return;
      setLatest(report);
      setHistory(stored.historyIpReport ?? []);
      timer = setTimeout(() => void poll(), kPollIntervalMs);
    };
    void loadToolData().then((stored) => live && setHistory(stored.historyIpReport ?? []));
    void poll();

    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [open]);

  return { latest, history };
}
