// SPDX-License-Identifier: Apache-2.0
// The rule for every action button: something is selected and no device of any action is
// still applying, so only one action is in flight at a time across the tabs.
import { isApplying } from '../lib/actionStatus';
import { usePageState } from './pageState';

export function useActionAllowed(): boolean {
  return usePageState((s) => s.selectedRows.length > 0 && !isApplying(s.statusList));
}
