// SPDX-License-Identifier: Apache-2.0
// The remembered scans of one kind, dropped down under that line's fields.
import { CloseCircleOutlined } from '@ant-design/icons';
import { Empty } from 'antd';

import { entryText, type ScanEntry } from './scanHistory';

interface Props {
  entries: ScanEntry[];
  onChoose: (entry: ScanEntry) => void;
  onDelete: (id: string) => void;
}

export function HistoryList({ entries, onChoose, onDelete }: Props) {
  return (
    <div className="scan-history" role="listbox">
      {entries.length === 0 ? (
        <Empty image={Empty.PRESENTED_IMAGE_SIMPLE} />
      ) : (
        entries.map((entry) => (
          <div key={entry.id} className="scan-history-item" role="option" aria-selected={false} onClick={() => onChoose(entry)}>
            <span className="scan-history-text">{entryText(entry)}</span>
            <CloseCircleOutlined
              className="scan-history-delete"
              aria-label="delete"
              onClick={(event) => {
                event.stopPropagation();
                onDelete(entry.id);
              }}
            />
          </div>
        ))
      )}
    </div>
  );
}
