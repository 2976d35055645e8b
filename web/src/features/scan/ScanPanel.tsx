// SPDX-License-Identifier: Apache-2.0
// The Scan tab: the CIDR and range lines, their histories, the "Fast scan" switch, the tools the
// page puts beside it (the refresh controls), and the running scan with its progress. The fields start from the stored record, or from the host's network the
// first time, and are stored again after every change; so is the switch (off until turned on).
import { LoadingOutlined } from '@ant-design/icons';
import { App, Button, Col, Row, Switch } from 'antd';
import { useCallback, useEffect, useState, type ReactNode } from 'react';

import { stopJob, useJobState } from '../../app/jobState';
import { get, isSuccess } from '../../lib/request';
import { loadToolData, saveToolData } from '../../lib/toolData';
import { useToolData } from '../../lib/useToolData';
import { AddressLine } from './AddressLine';
import {
  fieldsFromNetInfo,
  fieldsFromStored,
  kDefaultFields,
  scanProblem,
  type AddressFields,
  type FieldName,
  type ScanKind,
} from './addressFields';
import { deleteScan, entryKind, entryTarget, storedEntries, type ScanEntry } from './scanHistory';
import { startScan } from './scanJob';

import './scan.css';

function ScanProgress() {
  const progress = useJobState((s) => s.progress);
  return <div className="scan-progress">{progress}</div>;
}

export function ScanPanel({ tools }: { tools?: ReactNode }) {
  const { message } = App.useApp();
  const [fields, setFields] = useState<AddressFields>(kDefaultFields);
  const [fieldsReady, setFieldsReady] = useState(false);
  const [fast, setFast] = useState(false);
  const [history, setHistory] = useState<ScanEntry[]>([]);
  const [openLists, setOpenLists] = useState<Record<ScanKind, boolean>>({ cidr: false, range: false });
  const scanning = useJobState((s) => s.scanning);

  useToolData(
    (data, signal) => {
      setHistory(storedEntries(data.historyScan));
      setFast(data.fastScan ?? false);
      setFieldsReady(true);
      if (data.ipDefault) {
        setFields(fieldsFromStored(data.ipDefault));
        return;
      }
      get('/api/v1/netInfo').then(
        (reply) => {
          if (signal.aborted) return;
          if (!isSuccess(reply)) {
            message.error('Something error');
            return;
          }
          setFields((current) => fieldsFromNetInfo(current, reply.data) ?? current);
        },
        () => !signal.aborted && message.error('Something error'),
      );
    },
    [message],
  );

  useEffect(() => {
    if (fieldsReady) void saveToolData({ ipDefault: fields });
  }, [fieldsReady, fields]);

  const changeFast = (on: boolean) => {
    setFast(on);
    void saveToolData({ fastScan: on });
  };

  const refreshHistory = useCallback(() => {
    void loadToolData().then((data) => setHistory(storedEntries(data.historyScan)));
  }, []);

  const scan = (kind: ScanKind, scanFields: AddressFields) => {
    if (scanProblem(kind, scanFields)) return;
    // A scan whose connection is still opening gives way to this one (the job owner holds one
    // scan), so two scans never fill one table.
    void startScan(kind, scanFields, refreshHistory, fast).then(setHistory);
  };

  const stop = () => {
    stopJob('scan');
    refreshHistory();
  };

  const choose = (entry: ScanEntry) => {
    setOpenLists({ cidr: false, range: false });
    const target = entryTarget(entry);
    const chosen = { ...fields, ...target.fields };
    setFields(chosen);
    scan(target.kind, chosen);
  };

  const remove = (id: string) => {
    void deleteScan(id).then(setHistory);
  };

  const line = (kind: ScanKind) => (
    <AddressLine
      kind={kind}
      fields={fields}
      problem={scanProblem(kind, fields)}
      onField={(name: FieldName, value) => setFields((current) => ({ ...current, [name]: value }))}
      onScan={() => scan(kind, fields)}
      entries={history.filter((entry) => entryKind(entry) === kind)}
      listOpen={openLists[kind]}
      onToggleList={() => setOpenLists((current) => ({ ...current, [kind]: !current[kind] }))}
      onChoose={choose}
      onDelete={remove}
    />
  );

  return (
    <div className="scan-panel">
      <Row>
        <Col span={10} xxl={12}>
          {line('cidr')}
        </Col>
        <Col span={14} xxl={12}>
          {line('range')}
        </Col>
      </Row>
      <div className="scan-tools">
        <label className="scan-fast">
          <Switch size="small" checked={fast} onChange={changeFast} aria-label="Fast scan" />
          <span>Fast scan</span>
        </label>
        {tools}
      </div>
      {scanning && (
        <div className="scan-busy">
          <LoadingOutlined className="scan-busy-ring" spin aria-label="scanning" />
          <Button type="primary" onClick={stop}>
            stop scanning
          </Button>
          <ScanProgress />
        </div>
      )}
    </div>
  );
}
