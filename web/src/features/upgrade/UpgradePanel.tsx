// SPDX-License-Identifier: Apache-2.0
// The Upgrade tab: one firmware file, kept in the page until it is sent to every selected
// device at once, or, in the "Staged rollout" mode, uploaded once and rolled out in waves.
import { UploadOutlined } from '@ant-design/icons';
import { Button, Checkbox, Radio, Upload } from 'antd';
import { useState } from 'react';

import { runPerDevice } from '../../app/actionStatuses';
import { usePageState } from '../../app/pageState';
import { useSetting } from '../../app/setting';
import { useActionAllowed } from '../../app/useActionAllowed';
import { RolloutPanel } from '../rollout/RolloutPanel';
import { sendUpgrade, upgradeForm } from './upgradeRequest';

import './upgrade.css';

export function UpgradePanel() {
  const allowed = useActionAllowed();
  const [file, setFile] = useState<File | null>(null);
  const [keepSettings, setKeepSettings] = useState(true);
  const [busy, setBusy] = useState(false);
  const [staged, setStaged] = useState(false);

  const start = async () => {
    if (!file) return;
    const form = upgradeForm(file, useSetting.getState());
    setBusy(true);
    await runPerDevice(
      usePageState.getState().selectedRows,
      (ip) => sendUpgrade(ip, keepSettings, form),
      (ip, error) => console.error(`upgrade of ${ip} failed:`, error),
    );
    setBusy(false);
  };

  return (
    <div className="upgrade-panel">
      <Radio.Group
        className="upgrade-mode"
        size="small"
        value={staged ? 'staged' : 'each'}
        onChange={(event) => setStaged(event.target.value === 'staged')}
        options={[
          { value: 'each', label: 'Every machine at once' },
          { value: 'staged', label: 'Staged rollout' },
        ]}
        optionType="button"
      />
      <div className="upgrade-row">
        <Upload
          maxCount={1}
          fileList={file ? [{ uid: 'firmware', name: file.name, status: 'done' }] : []}
          beforeUpload={(chosen) => {
            setFile(chosen);
            // The file stays in the page; nothing is sent on choosing it.
            return false;
          }}
          onRemove={() => setFile(null)}
        >
          <Button icon={<UploadOutlined />}>Select File</Button>
        </Upload>
        {!staged && (
          <Button type="primary" className="upgrade-start" loading={busy} disabled={(!allowed || !file) && !busy} onClick={start}>
            Start Upgrade
          </Button>
        )}
      </div>
      <Checkbox className="upgrade-keep" checked={keepSettings} onChange={(event) => setKeepSettings(event.target.checked)}>
        KeepSetting
      </Checkbox>
      {staged && <RolloutPanel file={file} keepSettings={keepSettings} />}
    </div>
  );
}
