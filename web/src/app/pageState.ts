// SPDX-License-Identifier: Apache-2.0
// The page state that the panels share: the device rows, the selection and the action statuses.
// It lives as long as the page; nothing of it is stored. Every change replaces the list or map
// with a new one, so the screen shows it.
import { create } from 'zustand';

import type { StatusList } from '../lib/actionStatus';
import type { DeviceRow } from '../lib/deviceRow';

interface PageState {
  devices: DeviceRow[];
  selectedRows: string[];
  selectedRowsType: Record<string, string>;
  statusList: StatusList;
  setDevices: (devices: DeviceRow[]) => void;
  setSelection: (keys: string[], rows: DeviceRow[]) => void;
  setStatusList: (statusList: StatusList) => void;
}

export const usePageState = create<PageState>()((set) => ({
  devices: [],
  selectedRows: [],
  selectedRowsType: {},
  statusList: {},
  setDevices: (devices) => set({ devices }),
  setSelection: (keys, rows) =>
    set({
      selectedRows: keys,
      selectedRowsType: Object.fromEntries(rows.map((row) => [row.ip ?? '', String(row.type ?? '')])),
    }),
  setStatusList: (statusList) => set({ statusList }),
}));
