// Puts the page-wide stores back to their start between tests.
import { useJobState } from '../../src/app/jobState';
import { usePageState } from '../../src/app/pageState';
import { kDefaultSettings, useSetting } from '../../src/app/setting';
import { kNoFilter, useTableView } from '../../src/features/devices/tableView';
import { usePoolChecks } from '../../src/features/pools/poolChecks';
import { clearOffline } from '../../src/features/refresh/offlineSet';

export function resetStores(): void {
  usePageState.setState({ devices: [], selectedRows: [], selectedRowsType: {}, statusList: {} });
  useSetting.setState(kDefaultSettings);
  useTableView.setState({ filter: kNoFilter, sort: null });
  usePoolChecks.setState({ checks: {} });
  useJobState.setState({ scanning: false });
  clearOffline();
}
