#!/usr/bin/env node
// Checks the fleet's Kubernetes recipe (docs/examples/fleet-job.yaml).
//
//   fleet_job.js check FILE          every document is valid against the Kubernetes API schema
//                                    (kubernetes-models) and the Job runs the fleet's shards
//   fleet_job.js reject FILE REGEX   succeeds only when check fails on FILE with a message
//                                    matching REGEX (a check that cannot fail proves nothing)
//   fleet_job.js mutations FILE      FILE passes, and every broken variant of it in the table
//                                    below is rejected with its own message
//   fleet_job.js json FILE           the documents as one JSON array, for the live test that
//                                    runs the pods' command
//
// The schema alone lets a misspelt field name through (the API server's strict field
// validation catches those); it catches wrong types and values. What only this recipe needs
// (one share per index, the same N everywhere, the Secret and the ConfigMap it refers to) is
// checked beside it.
//
// Exit status: 0 as asked; 1 a check failed; 2 wrong arguments; 77 the packages are not
// installed (run `npm ci` in tests/k8s); CTest shows that as a skip.
'use strict';

const fs = require('fs');
const path = require('path');

const SKIP = 77;

let YAML;
let models;
try {
  YAML = require('yaml');
  models = {
    Job: require('kubernetes-models/batch/v1/Job').Job,
    ConfigMap: require('kubernetes-models/v1/ConfigMap').ConfigMap,
    Secret: require('kubernetes-models/v1/Secret').Secret,
  };
} catch (e) {
  console.log(`SKIP: the Kubernetes models are not installed (${e.code || e.message}); ` +
              `run "npm ci" in ${path.relative(process.cwd(), __dirname) || '.'}`);
  process.exit(SKIP);
}

function load(file) {
  const docs = YAML.parseAllDocuments(fs.readFileSync(file, 'utf8'));
  const out = [];
  for (const d of docs) {
    if (d.errors.length) throw new Error(`${file}: not YAML: ${d.errors[0].message}`);
    const js = d.toJS();
    if (js !== null && js !== undefined) out.push(js);
  }
  return out;
}

function schemaProblems(docs) {
  const problems = [];
  docs.forEach((doc, i) => {
    const where = `document ${i + 1} (${doc && doc.kind}${doc && doc.metadata ? ' ' + doc.metadata.name : ''})`;
    const Model = doc && Object.prototype.hasOwnProperty.call(models, doc.kind) ? models[doc.kind] : null;
    if (!Model) {
      problems.push(`${where}: kind must be one of ${Object.keys(models).join(', ')}`);
      return;
    }
    if (doc.apiVersion !== Model.apiVersion) {
      problems.push(`${where}: apiVersion must be ${Model.apiVersion}, not ${doc.apiVersion}`);
      return;
    }
    try {
      new Model(doc).validate();
    } catch (e) {
      problems.push(`${where}: ${e.message}`);
    }
  });
  return problems;
}

const SHARD = /--shard\s+\$\(\(\s*JOB_COMPLETION_INDEX\s*\+\s*1\s*\)\)\/(\d+)/;
const TARGETS = /--targets\s+(\S+)/;

// What the fleet needs of the Job beyond the schema.
function recipeProblems(docs) {
  const problems = [];
  const named = (kind, name) => docs.find((d) => d && d.kind === kind && d.metadata && d.metadata.name === name);
  const jobs = docs.filter((d) => d && d.kind === 'Job');
  if (jobs.length !== 1) return [`the file must hold one Job, not ${jobs.length}`];
  const spec = jobs[0].spec || {};
  if (spec.completionMode !== 'Indexed') problems.push('spec.completionMode must be Indexed: each pod needs its index');
  if (!Number.isInteger(spec.backoffLimitPerIndex))
    problems.push('spec.backoffLimitPerIndex must be set: a failing share retries on its own');
  if (spec.backoffLimit !== undefined)
    problems.push('spec.backoffLimit must be left out: it would count every share\'s failures together');
  if (!(Number.isInteger(spec.parallelism) && spec.parallelism <= spec.completions))
    problems.push('spec.parallelism must be a number no larger than spec.completions');
  const pod = (spec.template && spec.template.spec) || {};
  if (pod.restartPolicy !== 'Never')
    problems.push('spec.template.spec.restartPolicy must be Never (backoffLimitPerIndex needs it)');
  const containers = pod.containers || [];
  if (containers.length !== 1) return problems.concat(`the pod must run one container, not ${containers.length}`);
  const c = containers[0];
  const command = [].concat(c.command || [], c.args || []).join(' ');
  const shard = SHARD.exec(command);
  if (!shard) {
    problems.push('the command must pass --shard $((JOB_COMPLETION_INDEX + 1))/N');
  } else if (Number(shard[1]) !== spec.completions) {
    problems.push(`the command's --shard .../${shard[1]} must match spec.completions ${spec.completions}: ` +
                  'otherwise shares are missed or never run');
  }
  const secrets = (c.envFrom || []).filter((e) => e.secretRef).map((e) => e.secretRef.name);
  if (!secrets.some((n) => {
    const s = named('Secret', n);
    return s && s.stringData && typeof s.stringData.XEMYDBU_CONNECTION === 'string';
  })) {
    problems.push('envFrom must name a Secret of this file that holds XEMYDBU_CONNECTION');
  }
  for (const n of secrets) if (!named('Secret', n)) problems.push(`envFrom names Secret ${n}, which this file lacks`);
  const targets = TARGETS.exec(command);
  const files = [];
  for (const m of c.volumeMounts || []) {
    const v = (pod.volumes || []).find((x) => x.name === m.name);
    if (!v) {
      problems.push(`volumeMount ${m.name} names no volume`);
      continue;
    }
    if (!v.configMap) continue;
    const map = named('ConfigMap', v.configMap.name);
    if (!map) {
      problems.push(`volume ${v.name} names ConfigMap ${v.configMap.name}, which this file lacks`);
      continue;
    }
    for (const key of Object.keys(map.data || {})) files.push(path.posix.join(m.mountPath, key));
  }
  if (!targets || !files.includes(targets[1]))
    problems.push(`--targets ${targets ? targets[1] : '(none)'} must be a file of a mounted ConfigMap ` +
                  `(${files.join(', ') || 'none mounted'})`);
  return problems;
}

function problemsOf(docs) {
  const schema = schemaProblems(docs);
  return schema.length ? schema : recipeProblems(docs);
}

const job = (docs) => docs.find((d) => d.kind === 'Job');
const pod = (docs) => job(docs).spec.template.spec;
const container = (docs) => pod(docs).containers[0];
const lastArg = (docs) => container(docs).command.length - 1;  // the shell's script

// Each a recipe broken in one way, with what the check must say about it.
const MUTATIONS = [
  ['parallelism as text', (d) => { job(d).spec.parallelism = String(job(d).spec.parallelism); },
    /spec\/parallelism must be integer/],
  ['completionMode in lower case', (d) => { job(d).spec.completionMode = 'indexed'; },
    /spec\/completionMode must be equal to one of the allowed values/],
  ['command as one string', (d) => { container(d).command = container(d).command.join(' '); },
    /containers\/0\/command must be array/],
  ['targets as a number', (d) => {
    const map = d.find((x) => x.kind === 'ConfigMap');
    map.data[Object.keys(map.data)[0]] = 7;
  }, /data\/data\/.+ must be string/],
  ['Secret as apps/v1', (d) => { d.find((x) => x.kind === 'Secret').apiVersion = 'apps/v1'; },
    /apiVersion must be v1/],
  ['no backoffLimitPerIndex', (d) => { delete job(d).spec.backoffLimitPerIndex; },
    /backoffLimitPerIndex must be set/],
  ['one backoffLimit for all shares', (d) => { job(d).spec.backoffLimit = 0; },
    /backoffLimit must be left out/],
  ['restarted in place', (d) => { pod(d).restartPolicy = 'OnFailure'; }, /restartPolicy must be Never/],
  ['NonIndexed', (d) => { job(d).spec.completionMode = 'NonIndexed'; }, /completionMode must be Indexed/],
  ['one completion more than shards', (d) => {
    job(d).spec.completions += 1;
    job(d).spec.parallelism = job(d).spec.completions;
  }, /--shard \.\.\.\/\d+ must match spec\.completions/],
  ['more pods than indexes', (d) => { job(d).spec.parallelism = job(d).spec.completions + 1; },
    /parallelism must be a number no larger/],
  ['index taken as the share', (d) => {
    const c = container(d);
    c.command[lastArg(d)] = c.command[lastArg(d)].replace('$((JOB_COMPLETION_INDEX + 1))',
                                                                  '$JOB_COMPLETION_INDEX');
  }, /must pass --shard \$\(\(JOB_COMPLETION_INDEX \+ 1\)\)\/N/],
  ['Secret renamed', (d) => { d.find((x) => x.kind === 'Secret').metadata.name = 'other'; },
    /envFrom names Secret xemydbu-connections, which this file lacks/],
  ['Secret without the base connection', (d) => {
    delete d.find((x) => x.kind === 'Secret').stringData.XEMYDBU_CONNECTION;
  }, /holds XEMYDBU_CONNECTION/],
  ['ConfigMap renamed', (d) => { d.find((x) => x.kind === 'ConfigMap').metadata.name = 'other'; },
    /names ConfigMap xemydbu-offices, which this file lacks/],
  ['targets outside the mount', (d) => {
    const c = container(d);
    c.command[lastArg(d)] = c.command[lastArg(d)].replace(TARGETS, '--targets /srv/offices.txt');
  }, /--targets \/srv\/offices\.txt must be a file of a mounted ConfigMap/],
];

function usage() {
  console.error('usage: fleet_job.js check FILE | reject FILE REGEX | mutations FILE | json FILE');
  return 2;
}

function main(argv) {
  const [mode, file, regex] = argv;
  if (!file || (mode === 'reject') !== (regex !== undefined)) return usage();
  let docs;
  try {
    docs = load(file);
  } catch (e) {
    console.log(`fleet_job: ${e.message}`);
    return 1;
  }
  switch (mode) {
    case 'json':
      process.stdout.write(JSON.stringify(docs) + '\n');
      return 0;
    case 'check': {
      const problems = problemsOf(docs);
      for (const p of problems) console.log(`${file}: ${p}`);
      if (problems.length) return 1;
      console.log(`${file}: ${docs.length} document(s) valid; the Job runs its shards`);
      return 0;
    }
    case 'reject': {
      const problems = problemsOf(docs);
      for (const p of problems) console.log(`${file}: ${p}`);
      if (problems.length === 0) {
        console.log(`${file}: passed the check, but must fail it`);
        return 1;
      }
      if (!problems.some((p) => new RegExp(regex).test(p))) {
        console.log(`${file}: rejected, but no message matches /${regex}/`);
        return 1;
      }
      console.log(`${file}: rejected as expected`);
      return 0;
    }
    case 'mutations': {
      const base = problemsOf(docs);
      if (base.length) {
        for (const p of base) console.log(`${file}: ${p}`);
        return 1;
      }
      let failed = 0;
      for (const [name, mutate, expected] of MUTATIONS) {
        const copy = JSON.parse(JSON.stringify(docs));
        mutate(copy);
        const problems = problemsOf(copy);
        const ok = problems.some((p) => expected.test(p));
        if (!ok) failed++;
        console.log(`${ok ? 'rejected' : 'NOT REJECTED'}: ${name}` +
                    (ok ? '' : ` (wanted /${expected.source}/, got: ${problems.join('; ') || 'no problem'})`));
      }
      console.log(`mutations: ${MUTATIONS.length - failed} rejected, ${failed} let through`);
      return failed ? 1 : 0;
    }
    default:
      return usage();
  }
}

process.exitCode = main(process.argv.slice(2));
