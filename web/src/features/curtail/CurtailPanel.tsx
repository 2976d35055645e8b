// SPDX-License-Identifier: Apache-2.0
// The Operation tab's curtailment: "Curtail for ... minutes / until ..." over the selection or the
// whole table, the event's phase and counts, and a Stop button while it runs.
import { Button, InputNumber, Input, Radio, Space, Tag } from 'antd';
import { useEffect, useState } from 'react';

import { usePageState } from '../../app/pageState';
import { attachRunning, kDefaultCurtailForm, startCurtail, stopCurtail, type CurtailForm } from './curtailJob';
import { ended, kCountNames, useCurtailState } from './curtailState';

import './curtail.css';

export function CurtailPanel() {
  const [form, setForm] = useState<CurtailForm>(kDefaultCurtailForm);
  const view = useCurtailState();
  const selected = usePageState((s) => s.selectedRows);
  const devices = usePageState((s) => s.devices);
  useEffect(() => {
    void attachRunning();
  }, []);

  const running = view.event !== null && !ended(view.phase) && view.connected;
  const ips = form.scope === 'selection' ? selected : devices.map((row) => row.ip ?? '').filter((ip) => ip !== '');
  const change = (part: Partial<CurtailForm>) => setForm((f) => ({ ...f, ...part }));

  return (
    <div className="curtail-panel">
      <Space wrap>
        <Radio.Group value={form.scope} onChange={(e) => change({ scope: e.target.value as CurtailForm['scope'] })}>
          <Radio value="selection">Selection</Radio>
          <Radio value="table">Whole table</Radio>
        </Radio.Group>
        <Radio.Group value={form.length} onChange={(e) => change({ length: e.target.value as CurtailForm['length'] })}>
          <Radio value="minutes">Curtail for</Radio>
          <InputNumber
            className="curtail-minutes"
            aria-label="minutes"
            min={1}
            max={1440}
            value={form.minutes}
            onChange={(v) => change({ minutes: v ?? 1, length: 'minutes' })}
          />
          <span className="curtail-unit">minutes</span>
          <Radio value="until">until</Radio>
          <Input
            className="curtail-until"
            aria-label="until"
            value={form.until}
            placeholder="HH:MM"
            onChange={(e) => change({ until: e.target.value, length: 'until' })}
          />
        </Radio.Group>
        <span>
          verify within{' '}
          <InputNumber
            aria-label="verify seconds"
            min={1}
            max={3600}
            value={form.verifySeconds}
            onChange={(v) => change({ verifySeconds: v ?? 1 })}
          />{' '}
          s, check every{' '}
          <InputNumber
            aria-label="check seconds"
            min={1}
            max={3600}
            value={form.holdCheckSeconds}
            onChange={(v) => change({ holdCheckSeconds: v ?? 1 })}
          />{' '}
          s
        </span>
        <Button type="primary" disabled={running || ips.length === 0} onClick={() => startCurtail(form, ips)}>
          Curtail
        </Button>
        <Button danger disabled={!running} onClick={stopCurtail}>
          Stop
        </Button>
      </Space>
      {view.event !== null && (
        <div className="curtail-counts" data-testid="curtail-counts">
          <Tag color={ended(view.phase) ? 'default' : 'processing'} data-testid="curtail-phase">
            {view.phase ?? 'starting'}
          </Tag>
          {kCountNames.map(([key, label]) => (
            <span key={key} data-count={key}>
              {label} {view.counts[key] ?? 0}
            </span>
          ))}
        </div>
      )}
    </div>
  );
}
