// SPDX-License-Identifier: Apache-2.0
// Puts the page-wide stores back to their start between tests.
import { useJobState } from '../../src/app/jobState';
import { clearOffline } from '../../src/app/offlineSet';
import { usePageState } from '../../src/app/pageState';
import { usePoolChecks } from '../../src/app/poolCheckState';
import { kDefaultSettings, useSetting } from '../../src/app/setting';
import { kNoFilter, useTableView } from '../../src/features/devices/tableView';

export function resetStores(): void {
  usePageState.setState({ devices: [], selectedRows: [], selectedRowsType: {}, statusList: {} });
  useSetting.setState(kDefaultSettings);
  useTableView.setState({ filter: kNoFilter, sort: null });
  usePoolChecks.setState({ checks: {} });
  useJobState.setState({ scanning: false, progress: '0%', refreshing: false, refreshProgress: 0 });
  clearOffline();
}
