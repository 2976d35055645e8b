// SPDX-License-Identifier: Apache-2.0
// The page shell: the tab band, the statistics line and the device table, which stays visible
// whichever tab is open.
import { App as AntApp, ConfigProvider, Layout, Tabs, type TabsProps } from 'antd';

import { DeviceTable } from '../features/devices/DeviceTable';
import { StatsLine } from '../features/devices/StatsLine';
import { IpReportPanel } from '../features/ipReport/IpReportPanel';
import { MachineDrawer } from '../features/machine/MachineDrawer';
import { OperationPanel } from '../features/operation/OperationPanel';
import { PoolsPanel } from '../features/pools/PoolsPanel';
import { RefreshControls } from '../features/refresh/RefreshControls';
import { ScanPanel } from '../features/scan/ScanPanel';
import { SettingPanel } from '../features/setting/SettingPanel';
import { UpgradePanel } from '../features/upgrade/UpgradePanel';

import '../features/devices/devices.css';
import './page.css';

const kTabs: TabsProps['items'] = [
  { key: 'scan', label: 'Scan', children: <ScanPanel tools={<RefreshControls />} /> },
  { key: 'pools', label: 'Pools', children: <PoolsPanel /> },
  { key: 'setting', label: 'Setting', children: <SettingPanel /> },
  { key: 'Upgrade', label: 'Upgrade', children: <UpgradePanel /> },
  { key: 'operation', label: 'Operation', children: <OperationPanel /> },
  { key: 'Index', label: 'IP Report', children: <IpReportPanel /> },
];

// An operator who asked the system for less motion gets none (browser tests ask for it too).
const kTheme = {
  token: { motion: !window.matchMedia('(prefers-reduced-motion: reduce)').matches },
  components: { Tabs: { titleFontSize: 16 } },
};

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
          <MachineDrawer />
        </Layout>
      </AntApp>
    </ConfigProvider>
  );
}
