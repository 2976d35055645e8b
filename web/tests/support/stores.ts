// Puts the page-wide stores back to their start between tests.
import { usePageState } from '../../src/app/pageState';
import { kDefaultSettings, useSetting } from '../../src/app/setting';
import { kNoFilter, useTableView } from '../../src/features/devices/tableView';

export function resetStores(): void {
  usePageState.setState({ devices: [], selectedRows: [], selectedRowsType: {}, statusList: {} });
  useSetting.setState(kDefaultSettings);
  useTableView.setState({ filter: kNoFilter, sort: null });
}
