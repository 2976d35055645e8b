// The page shell: the tab band, the statistics line and the device table, which stays visible
// whichever tab is open.
import { App as AntApp, ConfigProvider, Layout, Tabs, type TabsProps } from 'antd';

import { DeviceTable } from '../features/devices/DeviceTable';
import { StatsLine } from '../features/devices/StatsLine';
import { ScanPanel } from '../features/scan/ScanPanel';

import '../features/devices/devices.css';
import './page.css';

const kTabs: TabsProps['items'] = [
  { key: 'scan', label: 'Scan', children: <ScanPanel /> },
  { key: 'pools', label: 'Pools' },
  { key: 'setting', label: 'Setting' },
  { key: 'Upgrade', label: 'Upgrade' },
  { key: 'operation', label: 'Operation' },
  { key: 'Index', label: 'IP Report' },
];

const kTheme = { components: { Tabs: { titleFontSize: 16 } } };

export function App() {
  return (
    <ConfigProvider theme={kTheme}>
      <AntApp>
        <Layout className="page">
          <div className="tab-band">
            <Tabs className="page-tabs" defaultActiveKey="scan" items={kTabs} />
          </div>
          <StatsLine />
          <DeviceTable />
        </Layout>
      </AntApp>
    </ConfigProvider>
  );
}
