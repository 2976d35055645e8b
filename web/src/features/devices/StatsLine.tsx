// SPDX-License-Identifier: Apache-2.0
// The statistics line between the tabs and the table. Its alarm counts use the same tests as
// the table's red cells; "Shown：" appears while a filter hides rows from the table.
import { useMemo } from 'react';

import { useOfflineCount } from '../../app/offlineSet';
import { usePageState } from '../../app/pageState';
import { HashRate } from '../../lib/hashRate';
import { isFilterOn } from './deviceFilter';
import { deviceStats } from './deviceStats';
import { useLimits, useShownCount, useTableView } from './tableView';

export function StatsLine() {
  const devices = usePageState((s) => s.devices);
  const selectedCount = usePageState((s) => s.selectedRows.length);
  const limits = useLimits();
  const filterOn = useTableView((s) => isFilterOn(s.filter));
  const shownCount = useShownCount();
  const stats = useMemo(() => deviceStats(devices, limits), [devices, limits]);
  const offlineCount = useOfflineCount(devices);

  const items: [string, string | number][] = [
    ['Scanned：', devices.length],
    ...(filterOn ? [['Shown：', shownCount] as [string, number]] : []),
    ['Selected：', selectedCount],
    ['Temperature Alarm：', stats.temperatureAlarms],
    ['HashRate Alarm：', stats.hashRateAlarms],
    ['Pool Alarm：', stats.poolAlarms],
    ['Offline：', offlineCount],
    ['Total HashRate：', HashRate(stats.totalHashRate)],
  ];

  return (
    <div className="stats-line">
      {items.map(([label, value]) => (
        <div key={label} className="stats-item">
          <span className="stats-label">{label}</span>
          <span className="stats-value">{value}</span>
        </div>
      ))}
    </div>
  );
}
