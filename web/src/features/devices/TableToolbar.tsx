// SPDX-License-Identifier: Apache-2.0
// Above the device table: the filter box, the quick filters and the export of the rows shown.
import { DownloadOutlined, SearchOutlined } from '@ant-design/icons';
import { Button, Checkbox, Input } from 'antd';
import { memo, useMemo } from 'react';

import { usePageState } from '../../app/pageState';
import { downloadCsv } from '../../lib/downloadCsv';
import { kQuickFilters } from './deviceFilter';
import { csvFileName, devicesCsv } from './devicesCsv';
import { currentShownRows, useShownCount, useTableView } from './tableView';

function exportShown(): void {
  downloadCsv(csvFileName(new Date()), devicesCsv(currentShownRows(), usePageState.getState().statusList));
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
