// Puts the page-wide stores back to their start between tests.
import { usePageState } from '../../src/app/pageState';
import { kDefaultSettings, useSetting } from '../../src/app/setting';

export function resetStores(): void {
  usePageState.setState({ devices: [], selectedRows: [], selectedRowsType: {}, statusList: {} });
  useSetting.setState(kDefaultSettings);
}
