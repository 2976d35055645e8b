// SPDX-License-Identifier: Apache-2.0
// One half of the Scan tab: a label, a line of address fields with separators, a split button
// (scan / open the history of this kind) and the reason, if any, why no scan can start.
import { DownOutlined } from '@ant-design/icons';
import { Button, InputNumber, Space } from 'antd';

import { fieldMax, type AddressFields, type FieldName, type ScanKind, type ScanProblem } from './addressFields';
import { HistoryList } from './HistoryList';
import type { ScanEntry } from './scanHistory';

// A field, a separator, or a field shown again and not editable.
type Piece = FieldName | { separator: string } | { copy: FieldName };

const kLines: Record<ScanKind, { label: string; button: string; pieces: Piece[] }> = {
  cidr: {
    label: 'CIDR',
    button: 'CIDR Scan',
    pieces: ['IP1', { separator: '.' }, 'IP2', { separator: '.' }, 'IP3', { separator: '.' }, 'IP4', { separator: '/' }, 'CIDR'],
  },
  range: {
    label: 'IP Range',
    button: 'Range Scan',
    pieces: [
      'rangeIP1',
      { separator: '.' },
      'rangeIP2',
      { separator: '.' },
      'rangeIP3',
      { separator: '.' },
      'rangeIP4',
      { separator: '~' },
      { copy: 'rangeIP1' },
      { separator: '.' },
      { copy: 'rangeIP2' },
      { separator: '.' },
      'rangeIP5',
      { separator: '.' },
      'rangeIP6',
    ],
  },
};

interface Props {
  kind: ScanKind;
  fields: AddressFields;
  problem: ScanProblem | null;
  onField: (name: FieldName, value: number | null) => void;
  onScan: () => void;
  entries: ScanEntry[];
  listOpen: boolean;
  onToggleList: () => void;
  onChoose: (entry: ScanEntry) => void;
  onDelete: (id: string) => void;
}

export function AddressLine({ kind, fields, problem, onField, onScan, entries, listOpen, onToggleList, onChoose, onDelete }: Props) {
  const line = kLines[kind];
  const piece = (item: Piece, index: number) => {
    if (typeof item === 'object' && 'separator' in item) {
      return (
        <span key={index} className="scan-separator">
          {item.separator}
        </span>
      );
    }
    const name = typeof item === 'object' ? item.copy : item;
    const copy = typeof item === 'object';
    return (
      <InputNumber
        key={index}
        className="scan-field"
        aria-label={copy ? `${name} (copy)` : name}
        min={0}
        max={fieldMax(name)}
        precision={0}
        value={fields[name]}
        disabled={copy}
        status={!copy && problem?.fields.includes(name) ? 'error' : undefined}
        onChange={copy ? undefined : (value) => onField(name, value)}
      />
    );
  };
  return (
    <div className="scan-half">
      <div className="scan-label">{line.label}</div>
      <div className="scan-line">
        <div className="scan-fields">
          {line.pieces.map(piece)}
          {listOpen && <HistoryList entries={entries} onChoose={onChoose} onDelete={onDelete} />}
        </div>
        <Space.Compact className="scan-button">
          <Button type="primary" className="scan-button-main" disabled={problem !== null} onClick={onScan}>
            {line.button}
          </Button>
          <Button type="primary" className="scan-button-arrow" aria-label={`${line.label} history`} icon={<DownOutlined />} onClick={onToggleList} />
        </Space.Compact>
      </div>
      {problem && (
        <div className="scan-problem" role="alert">
          {problem.message}
        </div>
      )}
    </div>
  );
}
