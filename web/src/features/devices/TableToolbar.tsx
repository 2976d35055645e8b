// SPDX-License-Identifier: Apache-2.0
// Above the device table: the filter box, the quick filters and the export of the rows shown.
import { DownloadOutlined, SearchOutlined } from '@ant-design/icons';
import { Button, Checkbox, Input } from 'antd';
import { memo, useMemo } from 'react';

import { usePageState } from '../../app/pageState';
import { kQuickFilters } from './deviceFilter';
import { csvFileName, devicesCsv } from './devicesCsv';
import { currentShownRows, useShownCount, useTableView } from './tableView';

// The byte order mark lets spreadsheet programs read the file as UTF-8 (℃, names).
function download(fileName: string, text: string): void {
  const url = URL.createObjectURL(new Blob(['\uFEFF', text], { type: 'text/csv;charset=utf-8' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.append(link);
  link.click();
  link.remove();
  // The browser has taken the file once the click has been handled.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

function exportShown(): void {
  download(csvFileName(new Date()), devicesCsv(currentShownRows(), usePageState.getState().statusList));
}

// A component of its own: it follows the rows shown, which change with every scan message, and
// the rest of the toolbar does not. The button itself is drawn again only when it turns on or off.
function ExportButton() {
  const nothingShown = useShownCount() === 0;
  return useMemo(
    () => (
      <Button className="table-export" icon={<DownloadOutlined />} disabled={nothingShown} onClick={exportShown}>
        Export CSV
      </Button>
    ),
    [nothingShown],
  );
}

// Drawn again only when the filter changes, not with the table under it.
export const TableToolbar = memo(function TableToolbar() {
  const filter = useTableView((s) => s.filter);
  const setText = useTableView((s) => s.setText);
  const toggleQuick = useTableView((s) => s.toggleQuick);

  return (
    <div className="table-toolbar">
      <Input
        className="table-filter"
        allowClear
        prefix={<SearchOutlined />}
        placeholder="Filter: address, name, pool, status"
        aria-label="Filter"
        value={filter.text}
        onChange={(event) => setText(event.target.value)}
      />
      {kQuickFilters.map(({ key, label }) => (
        <Checkbox key={key} checked={filter.quick.includes(key)} onChange={() => toggleQuick(key)}>
          {label}
        </Checkbox>
      ))}
      <ExportButton />
    </div>
  );
});
