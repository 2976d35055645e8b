// SPDX-License-Identifier: Apache-2.0
// The last rollouts with every machine's outcome, each exportable as CSV.
import { Button, Collapse, Table } from 'antd';

import { downloadCsv } from '../../lib/downloadCsv';
import { useRolloutStore } from './rolloutStore';
import { progressOf, rolloutCsv, type RolloutView } from './rolloutView';

function title(view: RolloutView): string {
  const p = progressOf(view);
  const when = new Date(view.startedAt).toLocaleString();
  return `${when} ${view.fileName} · ${view.phase} · updated ${p.updated}, failed ${p.failed}, skipped ${p.skipped} of ${p.total}`;
}

function csvName(view: RolloutView): string {
  return `kestrium-rollout-${view.startedAt.replace(/[^0-9]/g, '').slice(0, 14)}.csv`;
}

const kColumns = [
  { title: 'IP', dataIndex: 'ip', key: 'ip' },
  { title: 'Outcome', dataIndex: 'state', key: 'state' },
  { title: 'Reason', dataIndex: 'reason', key: 'reason' },
];

export function RolloutHistory() {
  const history = useRolloutStore((s) => s.history);
  if (history.length === 0) return null;
  return (
    <Collapse
      className="rollout-history"
      size="small"
      items={history.map((view) => ({
        key: `${view.rollout}@${view.startedAt}`,
        label: title(view),
        extra: (
          <Button
            size="small"
            className="rollout-csv"
            onClick={(event) => {
              event.stopPropagation();
              downloadCsv(csvName(view), rolloutCsv(view));
            }}
          >
            CSV
          </Button>
        ),
        children: (
          <Table
            size="small"
            pagination={{ pageSize: 20 }}
            columns={kColumns}
            dataSource={Object.entries(view.machines).map(([ip, m]) => ({ key: ip, ip, ...m }))}
          />
        ),
      }))}
    />
  );
}
