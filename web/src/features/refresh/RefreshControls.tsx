// SPDX-License-Identifier: Apache-2.0
// Beside the scan buttons: "Refresh" reads every machine of the table again, and the auto-refresh
// choice repeats it (kept in the stored record). While a refresh runs the button shows its
// progress.
import { ReloadOutlined } from '@ant-design/icons';
import { Button, Select } from 'antd';

import { useJobState } from '../../app/jobState';
import { useToolData } from '../../lib/useToolData';
import {
  isAutoRefresh,
  kAutoRefreshChoices,
  refreshNow,
  setAutoRefresh,
  useAutoRefresh,
  useRefreshAllowed,
  type AutoRefresh,
} from './refreshState';

import './refresh.css';

const kChoiceLabels: Record<AutoRefresh, string> = { 0: 'Off', 1: 'Every 1 minute', 5: 'Every 5 minutes', 15: 'Every 15 minutes' };
const kOptions = kAutoRefreshChoices.map((minutes) => ({ value: minutes, label: kChoiceLabels[minutes] }));

// A component of its own: its progress changes with every refresh message, the choice beside it
// does not.
function RefreshButton() {
  const running = useJobState((s) => s.refreshing);
  const progress = useJobState((s) => s.refreshProgress);
  const allowed = useRefreshAllowed();
  return (
    <Button icon={<ReloadOutlined />} loading={running} disabled={!running && !allowed} onClick={() => refreshNow()}>
      {running ? `Refresh ${progress}%` : 'Refresh'}
    </Button>
  );
}

export function RefreshControls() {
  const autoRefresh = useAutoRefresh((s) => s.autoRefresh);

  useToolData((data) => {
    if (isAutoRefresh(data.autoRefresh)) setAutoRefresh(data.autoRefresh, false);
  });

  return (
    <div className="refresh-controls">
      <RefreshButton />
      <label className="refresh-auto">
        <span>Auto refresh</span>
        <Select<number>
          aria-label="Auto refresh"
          className="refresh-auto-select"
          value={autoRefresh}
          options={kOptions}
          onChange={(minutes) => isAutoRefresh(minutes) && setAutoRefresh(minutes)}
        />
      </label>
    </div>
  );
}
