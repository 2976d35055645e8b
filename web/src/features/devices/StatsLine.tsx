// The statistics line between the tabs and the table. Its alarm counts use the same tests as
// the table's red cells.
import { usePageState } from '../../app/pageState';
import { useSetting } from '../../app/setting';
import { HashRate } from '../../lib/hashRate';
import { isHashRateAlarm, isTemperatureAlarm } from './alarms';
import { numberOrZero } from './deviceRow';

export function StatsLine() {
  const devices = usePageState((s) => s.devices);
  const selectedCount = usePageState((s) => s.selectedRows.length);
  const hashRateLower = useSetting((s) => s.hashRateLower);
  const temperatureLower = useSetting((s) => s.temperatureLower);
  const temperatureUpper = useSetting((s) => s.temperatureUpper);

  const items: [string, string | number][] = [
    ['Scanned：', devices.length],
    ['Selected：', selectedCount],
    [
      'Temperature Alarm：',
      devices.filter((row) => isTemperatureAlarm(row.temperature, { temperatureLower, temperatureUpper })).length,
    ],
    ['HashRate Alarm：', devices.filter((row) => isHashRateAlarm(row.average, { hashRateLower })).length],
    ['Total HashRate：', HashRate(devices.reduce((sum, row) => sum + numberOrZero(row.average), 0))],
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
