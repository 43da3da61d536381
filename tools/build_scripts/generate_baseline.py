#!/usr/bin/env python3
"""Writes db/baseline-190200.sql: what release 19.2 build 0 of the suite holds as far as the
update module XemyDBU1902 touches it (issue 4, item 3).

The file is T-SQL for SQL Server 2012 and later, run on an EMPTY database; batches are separated
by GO lines, Windows-1252 bytes with CR LF line ends like the build scripts, so that the module's
runner (and with it xemy_split and the T-SQL gate) splits it the same way. It is meant for
integration tests and trial runs, never for customers' databases.

    python3 tools/build_scripts/generate_baseline.py          # write the file
    python3 tools/build_scripts/generate_baseline.py --check  # compare, exit 1 on a difference

Identity or not: the area tasks compute new ids with MAX(id) + 1 (glGetMaxId) for
Dokumentvorlagen.DokV_Id, tDokVRegTreeDefault, Angelegenheit_v4.Ang_Id, tTaetigkeit.idTat,
tAngelegenheitTaetigkeit and tGgwBasis, the scripts through tLookup (tAufteilung, tAuftBuchungen)
or spQuor_get_id (Dokumentvorlagen): those ids are plain int keys. tEMVClientFields.idClientFields
and the platform's catalogue and history ids are IDENTITY columns.

Not created here, because the area updaters create them in build 1: tOnlineKonto, tEMVOnlKonten,
tBearbStatus, tEMVReweBearbSts. Not created either: everything the build scripts create
(SBA_Verweise, tMPVersion_MPAuftrag, eNachricht*, tClerk_ReminderPortalMsg, the procedures
GvAufteilung_Persist, GvAuftBuchung_Persist, GvAuftBuchung_ClearStd, the views
Xem_System_ElsterVVW*), and TAX_Bescheid_VerfuegbareSteuerfaelle, which build 1 drops and creates.
"""
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
OUT = os.path.join(ROOT, 'db', 'baseline-190200.sql')
RULER = '-' * 100

batches = []


def section(title):
    batches.append(('comment', title))


def batch(text):
    batches.append(('sql', text.strip('\n')))


def table(name, columns, pk=None, extra=None, textimage=False):
    """CREATE TABLE with a clustered primary key PK_<name> on pk (a column or a list)."""
    lines = ['\t' + c for c in columns]
    if pk:
        cols = pk if isinstance(pk, list) else [pk]
        lines.append(f'\tCONSTRAINT [PK_{name}] PRIMARY KEY CLUSTERED ('
                     + ', '.join(f'[{c}] ASC' for c in cols) + ')')
    if extra:
        lines += ['\t' + e for e in extra]
    tail = ') ON [PRIMARY]' + (' TEXTIMAGE_ON [PRIMARY]' if textimage else '')
    batch(f'CREATE TABLE [dbo].[{name}](\n' + ',\n'.join(lines) + '\n' + tail)


def q(v):
    if v is None:
        return 'NULL'
    if isinstance(v, str) and re.fullmatch(r'\d{4}-\d{2}-\d{2}', v):
        # dates as 'YYYYMMDD', which SQL Server reads the same under every DATEFORMAT/language
        return "'" + v.replace('-', '') + "'"
    if isinstance(v, str):
        return "N'" + v.replace("'", "''") + "'"
    return str(v)


def rows(name, columns, values, per_batch=50):
    for i in range(0, len(values), per_batch):
        chunk = values[i:i + per_batch]
        body = ',\n'.join('\t(' + ', '.join(q(v) for v in row) + ')' for row in chunk)
        batch(f'INSERT INTO [dbo].[{name}] ({", ".join(columns)})\nVALUES\n{body}')


# ============================================================================================
# Platform tables (docs/platform-tables.md)
# ============================================================================================
section('Plattform: Datenbankversion, Tabellenkatalog, Register, Gültigkeit von Vorlagen')

table('tSysDBVersion', [
    '[dcKind] [nvarchar](10) NOT NULL',
    '[dcVersion] [nvarchar](20) NOT NULL',
    '[dlVersion] [int] NOT NULL',
    '[ddtChanged] [datetime] NOT NULL CONSTRAINT [DF_tSysDBVersion_ddtChanged] DEFAULT (GETDATE())',
], pk='dcKind')
table('tSysDBVersionHistory', [
    '[idSysDBVersionHistory] [int] IDENTITY(1,1) NOT NULL',
    '[dlVersion] [int] NOT NULL',
    '[dcVersion] [nvarchar](20) NOT NULL',
    '[ddtRecorded] [datetime] NOT NULL CONSTRAINT [DF_tSysDBVersionHistory_ddtRecorded] DEFAULT (GETDATE())',
    '[dcModule] [nvarchar](64) NULL',
    '[dcModuleVersion] [nvarchar](32) NULL',
    '[dcMachine] [nvarchar](128) NULL',
], pk='idSysDBVersionHistory')
table('tSysQuorTables', [
    '[IDSysQuorTables] [int] IDENTITY(1,1) NOT NULL',
    '[dcTableName] [nvarchar](128) NOT NULL',
    '[dcArea] [nvarchar](50) NULL',
    '[dlFlags] [int] NOT NULL CONSTRAINT [DF_tSysQuorTables_dlFlags] DEFAULT ((0))',
    '[dcDescription] [nvarchar](255) NULL',
], pk='IDSysQuorTables', extra=['CONSTRAINT [UQ_tSysQuorTables_dcTableName] UNIQUE NONCLUSTERED ([dcTableName] ASC)'])
# dlIDType and dbAnonymisieren: written by SYSp_MetaColumn_Persist (build 4); the platform
# layer leaves them NULL.
table('tSysQuorColumns', [
    '[IDSysQuorColumns] [int] IDENTITY(1,1) NOT NULL',
    '[flTable] [int] NOT NULL',
    '[dcColumnName] [nvarchar](128) NOT NULL',
    '[dlDataType] [int] NULL',
    '[dlDataSize] [int] NULL',
    '[dcDescription] [nvarchar](255) NULL',
    '[dlIDType] [int] NULL',
    '[dbAnonymisieren] [smallint] NULL',
], pk='IDSysQuorColumns', extra=[
    'CONSTRAINT [FK_tSysQuorColumns_tSysQuorTables] FOREIGN KEY ([flTable]) REFERENCES [dbo].[tSysQuorTables] ([IDSysQuorTables]) ON DELETE CASCADE'])
# The suite's catalogue of indexes (SYSp_MetaIndex_Persist / SYSp_MetaIndex_Delete): one row
# per column of an index.
table('tSysQuorIndexes', [
    '[IDSysQuorIndexes] [int] IDENTITY(1,1) NOT NULL',
    '[flTable] [int] NOT NULL',
    '[dcIndexName] [nvarchar](128) NOT NULL',
    '[dcColumnName] [nvarchar](128) NOT NULL',
    '[dlColumnOrder] [int] NOT NULL CONSTRAINT [DF_tSysQuorIndexes_dlColumnOrder] DEFAULT ((0))',
    '[dlIndexOrder] [int] NOT NULL CONSTRAINT [DF_tSysQuorIndexes_dlIndexOrder] DEFAULT ((0))',
    '[dlIndexType] [int] NOT NULL CONSTRAINT [DF_tSysQuorIndexes_dlIndexType] DEFAULT ((0))',
    '[dcDescription] [nvarchar](255) NULL',
], pk='IDSysQuorIndexes', extra=[
    'CONSTRAINT [FK_tSysQuorIndexes_tSysQuorTables] FOREIGN KEY ([flTable]) REFERENCES [dbo].[tSysQuorTables] ([IDSysQuorTables]) ON DELETE CASCADE'])
table('tRegisterTree', [
    '[idRegTree] [int] NOT NULL',
    '[flRegister] [int] NOT NULL',
    '[dlAktenbereich] [int] NOT NULL',
    '[dcName] [nvarchar](255) NULL',
], pk='idRegTree')
table('tDokVGueltigkeit', [
    '[idDokVGueltigkeit] [int] NOT NULL',
    '[flIDApp] [int] NOT NULL',
    '[dlDokVKey] [int] NOT NULL',
    '[dlYearValidFrom] [int] NOT NULL CONSTRAINT [DF_tDokVGueltigkeit_dlYearValidFrom] DEFAULT ((0))',
    '[dlYearValidUntil] [int] NOT NULL CONSTRAINT [DF_tDokVGueltigkeit_dlYearValidUntil] DEFAULT ((0))',
], pk='idDokVGueltigkeit')
table('tLookup', [
    '[dcTable] [nvarchar](128) NOT NULL',
    '[ID] [int] NOT NULL',
], pk='dcTable')
table('Einstellungen', [
    '[Ein_Schluessel] [nvarchar](30) NOT NULL',
    '[Ein_String] [nvarchar](2000) NULL',
    '[Ein_Long] [int] NULL',
    '[Ein_Double] [float] NULL',
    '[Ein_Datum] [datetime] NULL',
], pk='Ein_Schluessel')

# ============================================================================================
# Persons, periods, addresses
# ============================================================================================
section('Personen, Zeiträume, Adressen')

table('Person_v4', [
    '[Ps_Id] [int] NOT NULL',
    '[Ps_KurzName] [nvarchar](50) NULL',
    '[Ps_GebDat] [datetime] NULL',
    '[dcTIN] [nvarchar](20) NULL',
    '[Ps_Typ] [int] NOT NULL CONSTRAINT [DF_Person_v4_Ps_Typ] DEFAULT ((0))',
], pk='Ps_Id')
table('Personalie', [
    '[Pl_Id] [int] NOT NULL',
    '[Ps_Id] [int] NOT NULL',
    '[Pl_Bezeichnung] [nvarchar](100) NULL',
    '[Pl_Vorname] [nvarchar](100) NULL',
    '[Pl_Name] [nvarchar](100) NULL',
    '[Pl_Titel] [nvarchar](50) NULL',
], pk='Pl_Id')
table('Zeitraum', [
    '[Zt_Id] [int] NOT NULL',
    '[Ps_Id] [int] NOT NULL',
    '[Zt_Jahr] [int] NOT NULL',
], pk='Zt_Id')
table('Mandant_Zeit', [
    '[Zt_Id] [int] NOT NULL',
    '[Ps_Id] [int] NOT NULL',
    '[Pl_Id] [int] NOT NULL',
], pk=['Zt_Id', 'Ps_Id'])
table('Lap_Zeit', [
    '[Zt_Id] [int] NOT NULL',
    '[Ps_Id] [int] NOT NULL',
    '[Pl_Id] [int] NOT NULL',
], pk=['Zt_Id', 'Ps_Id'])
table('Adresse', [
    '[Adr_Id] [int] NOT NULL',
    '[Ps_Id] [int] NULL',
    '[Adr_Strasse] [nvarchar](100) NULL',
    '[Adr_PLZ] [nvarchar](10) NULL',
    '[Adr_Ort] [nvarchar](100) NULL',
], pk='Adr_Id')
table('Person_Kommunikation', [
    '[idPersonKommunikation] [int] NOT NULL',
    '[Ps_Id] [int] NOT NULL',
    '[dlArt] [int] NOT NULL CONSTRAINT [DF_Person_Kommunikation_dlArt] DEFAULT ((0))',
    '[dcNummer] [nvarchar](255) NULL',
], pk='idPersonKommunikation')
table('Person_Wirtschaftsjahr', [
    '[WJ_Id] [int] NOT NULL',
    '[Ps_Id] [int] NOT NULL',
    '[WJ_Beginn] [datetime] NULL',
    '[WJ_Ende] [datetime] NULL',
], pk='WJ_Id')
table('tTempMandantenBrowser', [
    '[idPerson] [int] NOT NULL',
    '[dlNr] [int] NULL',
    '[dsKurzname] [nvarchar](50) NULL',
    '[flPersonalieZeit] [int] NULL',
    '[dbKanzlei] [smallint] NOT NULL CONSTRAINT [DF_tTempMandantenBrowser_dbKanzlei] DEFAULT ((0))',
    '[flZustMitarb] [int] NULL',
    '[ZustMitarbKurzname] [nvarchar](50) NULL',
    '[flZustKanzlei] [int] NULL',
], pk='idPerson')

# ============================================================================================
# Applications, templates, registers, documents
# ============================================================================================
section('Applikationen, Dokumentvorlagen, Register, Dokumente')

table('Applikationen', [
    '[App_Id] [int] NOT NULL',
    '[App_Name] [nvarchar](255) NULL',
    '[App_Class] [nvarchar](255) NULL',
    '[App_SingleInst] [smallint] NOT NULL CONSTRAINT [DF_Applikationen_App_SingleInst] DEFAULT ((0))',
    '[App_Server] [nvarchar](255) NULL',
    '[App_WIClass] [nvarchar](255) NULL',
    '[App_ModuleName] [nvarchar](255) NULL',
    '[App_Type] [int] NULL',
], pk='App_Id')

DOKV_COLUMNS = [
    ('DokV_Id', '[int] NOT NULL'), ('Reg_Id', '[int] NULL'), ('App_Id', '[int] NOT NULL'),
    ('DokV_Original', '[smallint] NULL'), ('DokV_Titel', '[nvarchar](255) NULL'),
    ('DokV_Key', '[int] NULL'), ('DokV_ResID', '[int] NULL'), ('DokV_Einmalig', '[smallint] NULL'),
    ('DokV_InArbeit', '[smallint] NULL'), ('DokV_Aktenbereich', '[int] NULL'),
    ('DokV_Druckbar', '[smallint] NULL'), ('DokV_PropShowOnStart', '[smallint] NULL'),
    ('DokV_DocProperties', '[int] NULL'), ('DokV_DocPropTabCaptions', '[nvarchar](255) NULL'),
    ('DokV_DocPrntOpt', '[int] NULL'), ('DokV_DocPrntOptTabCs', '[nvarchar](255) NULL'),
    ('DokV_Properties', '[int] NULL'), ('DokV_PropTabCaptions', '[nvarchar](255) NULL'),
    ('DokV_PropString', '[ntext] NULL'), ('DokV_PrntOpt', '[int] NULL'),
    ('DokV_PrntOptTabCs', '[nvarchar](255) NULL'), ('DokV_PrntOptText', '[nvarchar](255) NULL'),
    ('DokV_PrntOptGenText', '[nvarchar](255) NULL'), ('DokV_Bilanzbericht', '[smallint] NULL'),
    ('DokV_PrntCaps', '[nvarchar](255) NULL'), ('DokV_PrntDlgInfo', '[nvarchar](255) NULL'),
    ('dlDvAktenversion', '[int] NULL'), ('dcDvDatenserver', '[nvarchar](255) NULL'),
    ('diAEDokumentstufe', '[int] NULL'), ('dlDvAuslagern', '[int] NULL'),
    ('diCreateNodeOnImport', '[smallint] NULL'), ('dlDokVListeFunctions', '[int] NULL'),
    ('flChangedBy', '[int] NULL'), ('ddChanged', '[datetime] NULL'),
    ('diInheritPropsJahresakte', '[int] NULL'), ('flZustKanzlei', '[int] NULL'),
    ('dbNoCboZustKanzlei', '[smallint] NULL'), ('flParentRegDauerakte', '[int] NULL'),
    ('flParentRegJahresakte', '[int] NULL'), ('dlNotifyOnAction', '[int] NULL'),
    ('dbDeleted', '[smallint] NULL CONSTRAINT [DF_Dokumentvorlagen_dbDeleted] DEFAULT ((0))'),
    ('diDokTyp', '[int] NULL'), ('dbPosteingang', '[smallint] NULL'),
    ('dbPostausgang', '[smallint] NULL'), ('dcMatchcode', '[nvarchar](255) NULL'),
    ('dbIntern', '[smallint] NULL'), ('dlFeatures', '[int] NULL'), ('dlAPIContainer', '[int] NULL'),
    ('dbDefault', '[smallint] NULL CONSTRAINT [DF_Dokumentvorlagen_dbDefault] DEFAULT ((0))'),
    ('dcGUID', '[nvarchar](64) NULL'), ('ResxKeyImage', '[nvarchar](255) NULL'),
    ('ResxKeyTitle', '[nvarchar](255) NULL'), ('ResxNameImage', '[nvarchar](255) NULL'),
    ('ResxNameTitle', '[nvarchar](255) NULL'),
]
table('Dokumentvorlagen', [f'[{n}] {t}' for n, t in DOKV_COLUMNS], pk='DokV_Id', textimage=True)
table('tDokVRegTreeDefault', [
    '[idDokVRegTreeDefault] [int] NOT NULL',
    '[flIDApp] [int] NOT NULL',
    '[dlDokVKey] [int] NOT NULL',
    '[flParentRegDauerakte] [int] NULL',
    '[flParentRegJahresakte] [int] NULL',
], pk='idDokVRegTreeDefault')
table('tInstArt', [
    '[fiIA] [int] NOT NULL',
    '[dcBezeichnung] [nvarchar](100) NULL',
    '[dbIALizenz] [smallint] NOT NULL CONSTRAINT [DF_tInstArt_dbIALizenz] DEFAULT ((0))',
], pk='fiIA')
table('tIADokvorlagen', [
    '[fiIA] [int] NOT NULL',
    '[fiDokV] [int] NOT NULL',
    '[dbLicenceDefault] [smallint] NOT NULL CONSTRAINT [DF_tIADokvorlagen_dbLicenceDefault] DEFAULT ((0))',
])
batch('CREATE NONCLUSTERED INDEX [IDX_TIADOKVORLAGEN_FIDOKV] ON [dbo].[tIADokvorlagen] ([fiDokV] ASC, [fiIA] ASC)')
table('tAktentypDV', [
    '[flAktentyp] [int] NOT NULL',
    '[flDokV] [int] NOT NULL',
])
table('Aktenstruktur', [
    '[AS_Id] [int] NOT NULL',
    '[AS_Text] [nvarchar](255) NULL',
], pk='AS_Id')
table('DokumentInfo', [
    '[DI_Id] [int] NOT NULL',
    '[DokV_Id] [int] NOT NULL',
    '[Zt_Id] [int] NULL',
    '[AS_Id] [int] NULL',
    '[DI_Titel] [nvarchar](255) NULL',
    '[DI_DocInfo] [ntext] NULL',
], pk='DI_Id', textimage=True)
table('tWorkspaces', [
    '[idWorkspace] [int] NOT NULL',
    '[App_Id] [int] NULL',
    '[DI_Id] [int] NULL',
    '[dmWorkspace] nvarchar(max) NULL',
], pk='idWorkspace', textimage=True)
table('TAX_Template', [
    '[ID] [int] NOT NULL',
    '[dcName] [nvarchar](255) NULL',
], pk='ID')
table('Xem_System_BescheidAblage', [
    '[idBescheidAblage] [int] NOT NULL',
    '[dlJahr] [int] NOT NULL',
    '[flMandant] [int] NOT NULL',
    '[dlBescheidTyp] [int] NOT NULL',
    '[flDokumentInfo] [int] NULL',
], pk='idBescheidAblage')
table('Xem_TAX_MODELDATA', [
    '[idModelData] [int] NOT NULL',
    '[flDocId] [int] NOT NULL',
    '[dmModel] nvarchar(max) NULL',
], pk='idModelData', textimage=True)
table('BRFunktion', [
    '[Rf_ID] [int] NOT NULL',
    '[Rf_Name] [nvarchar](255) NULL',
    '[Rf_Neuanlage] [smallint] NULL',
    '[Rf_Aenderung] [smallint] NULL',
    '[Rf_Loeschen] [smallint] NULL',
    '[Rf_MandEinschr] [smallint] NULL',
    '[Rf_HlpContextID] [int] NULL',
    '[Rf_Helpfile] [nvarchar](255) NULL',
], pk='Rf_ID')

# ============================================================================================
# Extended client directory (EMV)
# ============================================================================================
section('Erweitertes Mandatsverzeichnis (EMV)')

table('tEMVMain', [
    '[idPerson] [int] NOT NULL',
    '[dsKurzname] [nvarchar](50) NULL',
], pk='idPerson')
table('tEMVTables', [
    '[idEMVTables] [int] NOT NULL',
    '[dcName] [nvarchar](128) NULL',
], pk='idEMVTables')
table('tEMVClientFields', [
    '[idClientFields] [int] IDENTITY(1,1) NOT NULL',
    '[flEMVTable] [int] NOT NULL',
    '[dlClientType] [int] NULL',
    '[dlPageKey] [int] NULL',
    '[dlFieldSortnr] [int] NULL',
    '[dlFilter] [int] NULL',
    '[dlListType] [int] NULL',
    '[dbEMV] [smallint] NULL',
    '[dbPflicht] [smallint] NULL',
    '[dcFieldname] [nvarchar](255) NULL',
    '[dcCaption] [nvarchar](255) NULL',
    '[dcTmpTblField] [nvarchar](255) NULL',
    '[dlSetupTyp] [int] NULL CONSTRAINT [DF_tEMVClientFields_dlSetupTyp] DEFAULT ((0))',
], pk='idClientFields')
table('tEMVReweKonten', ['[flPerson] [int] NOT NULL', '[ReweKt_Anzahl] [int] NULL'], pk='flPerson')
table('tEMVReweBuchungen', ['[flPerson] [int] NOT NULL', '[ReweBu_Anzahl] [int] NULL'], pk='flPerson')
for t in ('tEMVReWeWJ', 'tEMVReWePJ'):
    table(t, ['[flPerson] [int] NOT NULL', '[WJ_Nr] [int] NOT NULL',
              '[WJ_Beginn] [datetime] NULL', '[WJ_Ende] [datetime] NULL'], pk=['flPerson', 'WJ_Nr'])
table('tEMVBank', ['[flPerson] [int] NOT NULL'] +
      [f'[Bk_Name_{i}] [nvarchar](50) NULL' for i in range(1, 6)] +
      [f'[Bk_IBAN_{i}] [nvarchar](34) NULL' for i in range(1, 6)], pk='flPerson')

# ============================================================================================
# Accounting
# ============================================================================================
section('Rechnungswesen')

table('Kontenrahmen', [
    '[Kr_Id] [int] NOT NULL',
    '[Kr_Typ] [smallint] NOT NULL',
    '[Kr_Kennzeichen] [smallint] NOT NULL',
    '[Kr_Bezeichnung] [nvarchar](100) NULL',
], pk='Kr_Id')
table('tAufteilung', [
    '[idAuft] [int] NOT NULL',
    '[flAuftR] [int] NOT NULL',
    '[dcBezeichnung] [nvarchar](255) NULL',
    '[dlArt] [int] NULL',
    '[dlFunktion] [int] NULL',
    '[dlNr] [int] NOT NULL',
    '[dbBuchung] [smallint] NULL',
    '[dbAufwand] [smallint] NULL',
    '[dlAbschnitt] [int] NULL',
    '[dlSummKennz] [int] NULL',
    '[dlAbAktenjahr] [int] NULL',
    '[dlBisAktenjahr] [int] NULL',
], pk='idAuft')
batch('CREATE UNIQUE NONCLUSTERED INDEX [IDX_UNIQUE_TAUFTEILUNG__FLAUFTR_DLNR] ON [dbo].[tAufteilung]\n'
      '(\n\t[flAuftR] ASC,\n\t[dlNr] ASC\n) ON [PRIMARY]')
table('tAuftBuchungen', [
    '[idAuftBu] [int] NOT NULL',
    '[flAuftId] [int] NOT NULL',
    '[flKrId] [int] NOT NULL',
    '[dzKtoVollSoll] [float] NULL',
    '[dzKtoVollHaben] [float] NULL',
    '[dzKtoTeilSoll] [float] NULL',
    '[dzKtoTeilHaben] [float] NULL',
    '[dzKtoVollHabenAufwand] [float] NULL',
    '[dzKtoTeilHabenAufwand] [float] NULL',
], pk='idAuftBu')
table('tGewinnverteilung', [
    '[idGewinnverteilung] [int] NOT NULL',
    '[flGestId] [int] NOT NULL',
    '[flWjId] [int] NOT NULL',
    '[dlAktenJahr] [int] NOT NULL',
    '[dlEka] [int] NOT NULL',
    '[flAuftRId] [int] NOT NULL',
    '[dzBetrag] [float] NULL',
], pk='idGewinnverteilung')
batch('CREATE UNIQUE NONCLUSTERED INDEX [IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_] ON [dbo].[tGewinnverteilung]\n'
      '(\n\t[flGestId] ASC,\n\t[flWjId] ASC,\n\t[dlAktenJahr] ASC,\n\t[dlEka] ASC,\n\t[flAuftRId] ASC\n) ON [PRIMARY]')
table('Buchungssatz', [
    '[idBuchungssatz] [int] NOT NULL',
    '[flWjId] [int] NOT NULL',
    '[ddtBelegDatum] [datetime] NULL',
    '[dlKonto] [int] NULL',
    '[dlGegenkonto] [int] NULL',
    '[dzBetrag] [float] NULL',
], pk='idBuchungssatz')
table('STM_BKtoZusatz', [
    '[idBKtoZusatz] [int] NOT NULL',
    '[flBKonto] [int] NOT NULL',
    '[dcBemerkung] [nvarchar](255) NULL',
], pk='idBKtoZusatz')
table('tKontoauszugRegelBU', [
    '[idKontoauszugRegelBU] [int] NOT NULL',
    '[flRegel] [int] NOT NULL',
    '[dlKonto] [int] NULL',
    '[dcBuchungstext] [nvarchar](255) NULL',
], pk='idKontoauszugRegelBU')
table('Steuersatz', [
    '[idSteuersatz] [int] NOT NULL',
    '[dcBezeichnung] [nvarchar](100) NULL',
    '[dzSatz] [float] NULL',
], pk='idSteuersatz')
table('tSZFibuSteuern', [
    '[idSZFibuSteuern] [int] NOT NULL',
    '[flWjId] [int] NOT NULL',
    '[dcGewinn] [money] NULL',
], pk='idSZFibuSteuern')
table('tKontoauszug', [
    '[idKontoauszug] [int] NOT NULL',
    '[flWjId] [int] NOT NULL',
    '[flBkId] [int] NOT NULL',
    '[ddAbholDatum] [datetime] NULL',
    '[ddValutaDatum] [datetime] NULL',
    '[ddBuchDatum] [datetime] NULL',
    '[dcBKBLZ] [nvarchar](8) NULL',
    '[dcBKKontoNr] [nvarchar](30) NULL',
    '[dzBetrag] [float] NULL',
    '[dcVerwendungszweck] [nvarchar](255) NULL',
], pk='idKontoauszug')
batch('CREATE NONCLUSTERED INDEX [IDX_TKONTOAUSZUG__FLWJID_FLBKID_DDABHOLDATUM_DDVALUTADATUM_DDBUC] ON [dbo].[tKontoauszug]\n'
      '(\n\t[flWjId] ASC,\n\t[flBkId] ASC,\n\t[ddAbholDatum] ASC,\n\t[ddValutaDatum] ASC,\n\t[ddBuchDatum] ASC,\n'
      '\t[dcBKBLZ] ASC,\n\t[dcBKKontoNr] ASC\n)\n'
      'WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, IGNORE_DUP_KEY = OFF, '
      'DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]')

# ============================================================================================
# ELSTER authorisations
# ============================================================================================
section('ELSTER-Vollmachtsdatenbank (ohne dlOrganisationId, dlAuthorisationId: Build 1)')

ELSTER = [
    ('idElsterBRM', '[int] NOT NULL'), ('flPerson', '[int] NOT NULL'), ('flMitId', '[int] NULL'),
    ('flPerson2', '[int] NULL'), ('ddBearbeitetAm', '[datetime] NULL'), ('diAenderungstyp', '[int] NULL'),
    ('ddAntragsdatum', '[datetime] NULL'), ('dcAntragsId', '[nvarchar](50) NULL'),
    ('dcFreiCode', '[nvarchar](50) NULL'), ('ddGueltigBis', '[datetime] NULL'), ('diArtRecht', '[int] NULL'),
    ('dcZertiName', '[nvarchar](255) NULL'), ('dlAntragsStatus', '[int] NULL'), ('dmFehlerText', 'nvarchar(max) NULL'),
    ('dcTicket', '[nvarchar](100) NULL'), ('ddAbruf', '[datetime] NULL'),
    ('diAuthorisationPersonType', '[int] NULL'), ('ddAuthorisationGültigVon', '[datetime] NULL'),
    ('dlAuthorisationAnnouncementId', '[int] NULL'), ('dmAuthorisationExclusion', 'nvarchar(max) NULL'),
    ('diAuthorisationTransferStatus', '[int] NULL'), ('ddAuthorisationTransferDate', '[datetime] NULL'),
    ('diAuthorisationIsEnforcement', '[int] NULL'), ('diAuthorisationIsTaxAssessment', '[int] NULL'),
    ('diAuthorisationIsDeletePreviousAuthorisation', '[int] NULL'),
    ('diAuthorisationIsUnlimitedDataRetrieval', '[int] NULL'), ('diAuthorisationIsSubauthorisation', '[int] NULL'),
    ('ddAuthorisationSignatureDate', '[datetime] NULL'), ('dcAuthorisationSignaturePlace', '[nvarchar](255) NULL'),
    ('dmAuthorisationOverviewTransfer_status_message', 'nvarchar(max) NULL'),
    ('diAuthorisationOverviewPrefilled_tax_return_status', '[int] NULL'),
    ('dmAuthorisationOverviewPrefilled_tax_return_status_message', 'nvarchar(max) NULL'),
    ('ddAuthorisationOverviewChanged', '[datetime] NULL'),
    ('diVdbVersion', '[int] NOT NULL CONSTRAINT [DF_tElsterBRM_diVdbVersion] DEFAULT ((0))'),
    ('diTransferStatusToVdb', '[int] NULL'), ('ddLastSynchronisationAt', '[datetime] NULL'),
    ('diLastSynchronisationBy', '[int] NULL'), ('dlRefMandantNr1', '[int] NULL'), ('dlRefMandantNr2', '[int] NULL'),
    ('dcAuthorisationOriginalDocumentLocation', 'nvarchar(max) NULL'),
    ('dcAuthorisationGeneratedDocumentLocation', 'nvarchar(max) NULL'),
]
table('tElsterBRM', [f'[{n}] {t}' for n, t in ELSTER], pk='idElsterBRM', textimage=True)

# ============================================================================================
# Orders, staff planning, services, billing
# ============================================================================================
section('Aufträge, Mitarbeiterplanung, Leistungen, Abrechnung')

table('tauftrag', [
    '[idAuftrag] [int] NOT NULL',
    '[flMandant] [int] NOT NULL',
    '[dlAngelegenheit] [int] NULL',
    '[diMonat] [int] NULL',
    '[dlObjektNr] [int] NULL',
    '[diLfdNr] [int] NULL',
    '[dlJahr] [int] NULL',
    '[diZustand] [int] NULL',
    '[dtStarttermin] [datetime] NULL',
    '[ddPlanFertigAm] [datetime] NULL',
], pk='idAuftrag')
table('tAuftragMitPlanung', [
    '[idAuftragMitPlanung] [int] NOT NULL',
    '[flAuftrag] [int] NOT NULL',
    '[flMitarbeiter] [int] NULL',
    '[dtStart] [datetime] NULL',
    '[dtFertigstellung] [datetime] NULL',
], pk='idAuftragMitPlanung')
batch('CREATE NONCLUSTERED INDEX [IDX_TAUFTRAGMITPLANUNG_FLAUFTRAG] ON [dbo].[tAuftragMitPlanung] ([flAuftrag] ASC) ON [PRIMARY]')
table('tMPVersion', [
    '[idMPVersion] [int] NOT NULL',
    '[dcBezeichnung] [nvarchar](100) NULL',
    '[AktiveVersion] [smallint] NOT NULL CONSTRAINT [DF_tMPVersion_AktiveVersion] DEFAULT ((0))',
    '[Planversion] [int] NULL',
], pk='idMPVersion')
table('tMPAuftrag', [
    '[idMPAuftrag] [int] NOT NULL',
    '[flAuftrag] [int] NULL',
    '[flAuftragBasis] [int] NULL',
    '[flAuftragsart] [int] NULL',
    '[flAuftragsgruppe] [int] NULL',
    '[flMandant] [int] NULL',
    '[flVersion] [int] NULL',
    '[dtStarttermin] [datetime] NULL',
    '[dtPlanFertigAm] [datetime] NULL',
], pk='idMPAuftrag', extra=[
    'CONSTRAINT [FK_tMPAuftrag_tMPVersion] FOREIGN KEY ([flVersion]) REFERENCES [dbo].[tMPVersion] ([idMPVersion])'])
batch('CREATE UNIQUE NONCLUSTERED INDEX [IDX_TMPAUFTRAG_FL_ALL] ON [dbo].[tMPAuftrag]\n'
      '(\n\t[idMPAuftrag] ASC,\n\t[flAuftrag] ASC,\n\t[flAuftragBasis] ASC,\n\t[flAuftragsart] ASC,\n'
      '\t[flAuftragsgruppe] ASC,\n\t[flMandant] ASC,\n\t[flVersion] ASC\n) ON [PRIMARY]')
table('tMPMitZeitAuftrag', [
    '[idMPMitZeitAuftrag] [int] NOT NULL',
    '[flMPAuftrag] [int] NULL',
    '[flMitarbeiter] [int] NULL',
    '[dtStart] [datetime] NULL',
    '[dtFertigstellung] [datetime] NULL',
], pk='idMPMitZeitAuftrag')
table('tMPMitZeitAufGr', [
    '[idMPMitZeitAufGr] [int] NOT NULL',
    '[flMitarbeiter] [int] NULL',
    '[flAuftragsgruppe] [int] NULL',
], pk='idMPMitZeitAufGr')
table('tMPMitZeitAufArt', [
    '[idMPMitZeitAufArt] [int] NOT NULL',
    '[flMitarbeiter] [int] NULL',
    '[flAuftragsart] [int] NULL',
], pk='idMPMitZeitAufArt')
table('Leistung_v4', [
    '[Lei_Id] [int] NOT NULL',
    '[flAuftrag] [int] NULL',
    '[Lei_Datum] [datetime] NULL',
    '[Lei_Menge] [float] NULL',
], pk='Lei_Id')
table('adsRechnungsdetail', [
    '[idRechnungsdetail] [int] NOT NULL',
    '[flRechnung] [int] NOT NULL',
    '[dcText] [nvarchar](255) NULL',
    '[dzBetrag] [float] NULL',
], pk='idRechnungsdetail')

# ============================================================================================
# Office organisation: matters, fee schedules, activities
# ============================================================================================
section('Kanzleiorganisation: Angelegenheiten, Gebührenverordnungen, Tätigkeiten')

table('GebuehrenVerordnung_v4', [
    '[GebV_Id] [int] NOT NULL',
    '[GebV_Name] [nvarchar](100) NULL',
    '[GebV_Version] [int] NOT NULL',
    '[flRechtsgrundlage] [int] NOT NULL',
], pk='GebV_Id')
table('AuftragsArt_v4', [
    '[AufArt_Id] [int] NOT NULL',
    '[AufArt_Name] [nvarchar](100) NULL',
], pk='AufArt_Id')
table('tAuftragsgruppen', [
    '[idAuftragsgruppe] [int] NOT NULL',
    '[flAufArt] [int] NOT NULL',
    '[dcName] [nvarchar](100) NULL',
], pk='idAuftragsgruppe')
table('Angelegenheit_v4', [
    '[Ang_Id] [int] NOT NULL',
    '[AufArt_Id] [int] NOT NULL',
    '[Ang_Nr] [smallint] NOT NULL',
    '[Ang_P16] [smallint] NULL',
    '[Ang_GGWKenner] [smallint] NULL',
    '[diAbrechArt] [smallint] NULL',
    '[diDarstellArt] [smallint] NULL',
    '[Ang_Name] [nvarchar](255) NULL',
    '[flGgwBasis] [int] NULL',
    '[flAuftragsgruppe] [int] NULL',
], pk='Ang_Id')
table('Angelegenheit_GebVO', [
    '[GebV_Id] [int] NOT NULL',
    '[Ang_Id] [int] NOT NULL',
    '[Tab_Id] [int] NULL',
    '[AGV_AufErfassbar] [smallint] NULL',
    '[AGV_BerArt] [smallint] NULL',
    '[AGV_RechtsGL] [nvarchar](255) NULL',
    '[AGV_RgText] [nvarchar](255) NULL',
    '[AGV_Teiler] [float] NULL',
    '[AGV_WertMin] [float] NULL',
    '[AGV_WertMax] [float] NULL',
    '[AGV_WertUeblich] [float] NULL',
    '[AGV_GGWMin] [float] NULL',
], pk=['GebV_Id', 'Ang_Id'])
table('tTaetigkeit', [
    '[idTat] [int] NOT NULL',
    '[dcName] [nvarchar](255) NULL',
    '[dwWert] [float] NULL',
    '[dlGGWKenner] [int] NULL',
], pk='idTat')
table('tAngelegenheitTaetigkeit', [
    '[idAngTat] [int] NOT NULL',
    '[fiAng] [int] NOT NULL',
    '[fiTat] [int] NOT NULL',
], pk='idAngTat')
table('tGgwBasis', [
    '[idGgwBasis] [int] NOT NULL',
    '[dsKenner] [nvarchar](20) NULL',
    '[dsBezeichnung] [nvarchar](255) NULL',
    '[dsBerechText] [nvarchar](255) NULL',
    '[dsRechtsgrundlage] [nvarchar](255) NULL',
    '[dlType] [smallint] NULL',
], pk='idGgwBasis')

# ============================================================================================
# Routines the scripts call
# ============================================================================================
section('Funktionen und Prozeduren, die die Build-Skripte aufrufen')

batch("""
CREATE FUNCTION [dbo].[SYS_GibZeitId] (@Jahr INT, @IdMandant INT)
RETURNS INT
AS
BEGIN
\tDECLARE @ZtId INT
\tSELECT @ZtId = MIN(Zt_Id) FROM dbo.Zeitraum WHERE Ps_Id = @IdMandant AND Zt_Jahr = @Jahr
\tRETURN @ZtId
END
""")
batch("""
CREATE FUNCTION [dbo].[F_Xem_QuorNET_DateSerial] (@year INT, @month INT, @day INT)
RETURNS DATETIME
AS
BEGIN
\t-- wie DateSerial: Monate und Tage außerhalb des Bereichs laufen in die Nachbarjahre über
\tRETURN DATEADD(day, @day - 1, DATEADD(month, @month - 1, DATEADD(year, @year - 1900, CAST('19000101' AS DATETIME))))
END
""")
batch("""
CREATE PROCEDURE [dbo].[TMP_Einstellungen_Persist]
\t@Key NVARCHAR(30),
\t@String NVARCHAR(2000),
\t@Long INT,
\t@Double FLOAT
AS
BEGIN
\tSET NOCOUNT ON
\tIF EXISTS (SELECT * FROM dbo.Einstellungen WHERE Ein_Schluessel = @Key)
\t\tUPDATE dbo.Einstellungen
\t\tSET Ein_String = @String, Ein_Long = @Long, Ein_Double = @Double, Ein_Datum = GETDATE()
\t\tWHERE Ein_Schluessel = @Key
\tELSE
\t\tINSERT INTO dbo.Einstellungen (Ein_Schluessel, Ein_String, Ein_Long, Ein_Double, Ein_Datum)
\t\tVALUES (@Key, @String, @Long, @Double, GETDATE())
END
""")
batch("""
CREATE PROCEDURE [dbo].[spQuor_get_id]
\t@tablename NVARCHAR(128),
\t@newid INT OUTPUT,
\t@bStartTrans INT = 1
AS
BEGIN
\tSET NOCOUNT ON
\tDECLARE @pk SYSNAME
\tDECLARE @sql NVARCHAR(MAX)
\tDECLARE @maxid INT
\tDECLARE @started INT

\tSET @started = 0
\tIF @bStartTrans <> 0 AND @@TRANCOUNT = 0
\tBEGIN
\t\tBEGIN TRANSACTION
\t\tSET @started = 1
\tEND

\t-- Höchster vergebener Schlüssel der Tabelle (einspaltiger Primärschlüssel), damit Ids von hier
\t-- nie mit Ids kollidieren, die andere Schreiber als MAX + 1 genommen haben.
\tSET @maxid = 0
\tSELECT @pk = c.name
\tFROM sys.indexes i
\t\tINNER JOIN sys.index_columns ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id
\t\tINNER JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
\tWHERE i.object_id = OBJECT_ID(N'dbo.' + QUOTENAME(@tablename))
\t\tAND i.is_primary_key = 1
\t\tAND ic.key_ordinal = 1
\tIF @pk IS NOT NULL
\tBEGIN
\t\tSET @sql = N'SELECT @m = ISNULL(MAX(' + QUOTENAME(@pk) + N'), 0) FROM dbo.' + QUOTENAME(@tablename)
\t\tEXEC sp_executesql @sql, N'@m INT OUTPUT', @m = @maxid OUTPUT
\tEND

\tIF NOT EXISTS (SELECT * FROM dbo.tLookup WITH (UPDLOCK, HOLDLOCK) WHERE dcTable = @tablename)
\t\tINSERT INTO dbo.tLookup (dcTable, ID) VALUES (@tablename, 0)

\tSELECT @newid = CASE WHEN ID > @maxid THEN ID ELSE @maxid END + 1
\tFROM dbo.tLookup WITH (UPDLOCK, HOLDLOCK)
\tWHERE dcTable = @tablename

\tUPDATE dbo.tLookup SET ID = @newid WHERE dcTable = @tablename

\tIF @started = 1
\t\tCOMMIT TRANSACTION
END
""")
batch("""
CREATE PROCEDURE [dbo].[SYSp_MetaIndex_Delete]
\t@TableName NVARCHAR(128),
\t@ColumnName NVARCHAR(128),
\t@IndexName NVARCHAR(128)
AS
BEGIN
\tSET NOCOUNT ON
\tDELETE I
\tFROM dbo.tSysQuorIndexes I
\t\tINNER JOIN dbo.tSysQuorTables T ON T.IDSysQuorTables = I.flTable
\tWHERE T.dcTableName = @TableName
\t\tAND I.dcColumnName = @ColumnName
\t\tAND I.dcIndexName = @IndexName
END
""")
batch("""
CREATE PROCEDURE [dbo].[SYSp_MetaColumn_Persist]
\t@TableName NVARCHAR(128),
\t@ColumnName NVARCHAR(128),
\t@ColumnDescription NVARCHAR(255),
\t@ColumnIDType INT,
\t@ColumnAnonymisieren SMALLINT
AS
BEGIN
\tSET NOCOUNT ON
\tDECLARE @idTable INT
\tDECLARE @dataType INT
\tDECLARE @dataSize INT

\tSELECT @idTable = IDSysQuorTables FROM dbo.tSysQuorTables WHERE dcTableName = @TableName
\tIF @idTable IS NULL
\tBEGIN
\t\tINSERT INTO dbo.tSysQuorTables (dcTableName, dcArea, dlFlags) VALUES (@TableName, NULL, 0)
\t\tSET @idTable = SCOPE_IDENTITY()
\tEND

\t-- Typ und Größe wie gRegisterTable sie einträgt (Codes von DBUField.lType)
\tSELECT @dataType = CASE ty.name
\t\t\tWHEN N'int' THEN 4 WHEN N'smallint' THEN 2 WHEN N'bit' THEN 20 WHEN N'float' THEN 7
\t\t\tWHEN N'money' THEN 5 WHEN N'datetime' THEN 8 WHEN N'date' THEN 8
\t\t\tWHEN N'nvarchar' THEN 10 WHEN N'nchar' THEN 10 WHEN N'varchar' THEN 10 WHEN N'ntext' THEN 12
\t\t\tELSE 0 END,
\t\t@dataSize = CASE WHEN ty.name IN (N'nvarchar', N'nchar') AND c.max_length > 0 THEN c.max_length / 2
\t\t\tWHEN ty.name = N'varchar' AND c.max_length > 0 THEN c.max_length
\t\t\tELSE 0 END
\tFROM sys.columns c
\t\tINNER JOIN sys.types ty ON ty.user_type_id = c.user_type_id
\tWHERE c.object_id = OBJECT_ID(N'dbo.' + QUOTENAME(@TableName))
\t\tAND c.name = @ColumnName

\tIF EXISTS (SELECT * FROM dbo.tSysQuorColumns WHERE flTable = @idTable AND dcColumnName = @ColumnName)
\t\tUPDATE dbo.tSysQuorColumns
\t\tSET dcDescription = @ColumnDescription,
\t\t\tdlDataType = ISNULL(@dataType, dlDataType),
\t\t\tdlDataSize = ISNULL(@dataSize, dlDataSize),
\t\t\tdlIDType = @ColumnIDType,
\t\t\tdbAnonymisieren = @ColumnAnonymisieren
\t\tWHERE flTable = @idTable AND dcColumnName = @ColumnName
\tELSE
\t\tINSERT INTO dbo.tSysQuorColumns (flTable, dcColumnName, dlDataType, dlDataSize, dcDescription, dlIDType, dbAnonymisieren)
\t\tVALUES (@idTable, @ColumnName, @dataType, ISNULL(@dataSize, 0), @ColumnDescription, @ColumnIDType, @ColumnAnonymisieren)
END
""")
batch("""
CREATE PROCEDURE [dbo].[SYSp_MetaIndex_Persist]
\t@TableName NVARCHAR(128),
\t@ColumnName NVARCHAR(128),
\t@IndexName NVARCHAR(128),
\t@ColumnOrder INT,
\t@IndexOrder INT,
\t@IndexType INT,
\t@Description NVARCHAR(255)
AS
BEGIN
\tSET NOCOUNT ON
\tDECLARE @idTable INT

\tSELECT @idTable = IDSysQuorTables FROM dbo.tSysQuorTables WHERE dcTableName = @TableName
\tIF @idTable IS NULL
\tBEGIN
\t\tINSERT INTO dbo.tSysQuorTables (dcTableName, dcArea, dlFlags) VALUES (@TableName, NULL, 0)
\t\tSET @idTable = SCOPE_IDENTITY()
\tEND

\tIF EXISTS (SELECT * FROM dbo.tSysQuorIndexes WHERE flTable = @idTable AND dcIndexName = @IndexName AND dcColumnName = @ColumnName)
\t\tUPDATE dbo.tSysQuorIndexes
\t\tSET dlColumnOrder = @ColumnOrder, dlIndexOrder = @IndexOrder, dlIndexType = @IndexType, dcDescription = @Description
\t\tWHERE flTable = @idTable AND dcIndexName = @IndexName AND dcColumnName = @ColumnName
\tELSE
\t\tINSERT INTO dbo.tSysQuorIndexes (flTable, dcIndexName, dcColumnName, dlColumnOrder, dlIndexOrder, dlIndexType, dcDescription)
\t\tVALUES (@idTable, @IndexName, @ColumnName, @ColumnOrder, @IndexOrder, @IndexType, @Description)
END
""")

# ============================================================================================
# Rows
# ============================================================================================
section('Daten')

rows('tSysDBVersion', ['dcKind', 'dcVersion', 'dlVersion'], [('2x3', '19.02.0', 190200)])
batch("INSERT INTO [dbo].[tSysDBVersionHistory] (dlVersion, dcVersion, dcModule, dcModuleVersion, dcMachine)\n"
      "VALUES (190200, N'19.02.0', N'baseline-190200.sql', N'19.2.0', HOST_NAME())")

rows('tRegisterTree', ['idRegTree', 'flRegister', 'dlAktenbereich', 'dcName'], [
    (1, 100, 1, 'Allgemein (Dauerakte)'), (2, 100, 2, 'Allgemein (Jahresakte)'),
    (10, 3500, 1, 'Steuern (Dauerakte)'), (11, 3500, 2, 'Steuern (Jahresakte)'),
    (20, 4100, 1, 'Kostenrechnung (Dauerakte)'), (21, 4100, 2, 'Kostenrechnung (Jahresakte)'),
    (42, 7198, 2, 'Posteingang Steuern'), (43, 7198, 2, 'Posteingang Steuern (Archiv)'),
])
rows('tLookup', ['dcTable', 'ID'], [('tAufteilung', 20), ('tAuftBuchungen', 6), ('Dokumentvorlagen', 30)])
rows('Einstellungen', ['Ein_Schluessel', 'Ein_String', 'Ein_Long', 'Ein_Double'], [
    ('Mitarbeiterplanung', 'Lizenz', 1, 0.0),
    ('Standardkontenrahmen', 'SKR03', 1, 0.0),
])

rows('Person_v4', ['Ps_Id', 'Ps_KurzName', 'Ps_GebDat', 'dcTIN', 'Ps_Typ'], [
    (1, 'Kanzlei', None, None, 3), (2, 'MUSTER', '1970-05-17', '12345678901', 1),
    (3, 'MUSTERFRAU', '1972-03-02', '98765432109', 1), (4, 'SB', None, None, 2),
])
rows('Personalie', ['Pl_Id', 'Ps_Id', 'Pl_Bezeichnung', 'Pl_Vorname', 'Pl_Name', 'Pl_Titel'], [
    (1, 2, 'Herr', 'Max', 'Mustermann', None), (2, 3, 'Frau', 'Erika', '', 'Dr.'),
])
rows('Zeitraum', ['Zt_Id', 'Ps_Id', 'Zt_Jahr'], [(1, 2, 2018), (2, 2, 2019), (3, 3, 2019)])
rows('Mandant_Zeit', ['Zt_Id', 'Ps_Id', 'Pl_Id'], [(2, 2, 1)])
rows('Lap_Zeit', ['Zt_Id', 'Ps_Id', 'Pl_Id'], [(2, 3, 2)])
rows('Adresse', ['Adr_Id', 'Ps_Id', 'Adr_Strasse', 'Adr_PLZ', 'Adr_Ort'], [(1, 2, 'Hauptstraße 1', '90402', 'Nürnberg')])
rows('Person_Kommunikation', ['idPersonKommunikation', 'Ps_Id', 'dlArt', 'dcNummer'], [(1, 2, 1, '0911 123456')])
batch('CREATE NONCLUSTERED INDEX [IDX_PERSON_KOMMUNIKATION_PS_ID] ON [dbo].[Person_Kommunikation] ([Ps_Id] ASC) ON [PRIMARY]')
rows('Person_Wirtschaftsjahr', ['WJ_Id', 'Ps_Id', 'WJ_Beginn', 'WJ_Ende'], [
    (1, 2, '2018-01-01', '2018-12-31'), (2, 2, '2019-01-01', '2019-12-31')])
rows('tTempMandantenBrowser', ['idPerson', 'dlNr', 'dsKurzname', 'flPersonalieZeit', 'dbKanzlei',
                               'flZustMitarb', 'ZustMitarbKurzname', 'flZustKanzlei'], [
    (2, 10001, 'MUSTER', 2, 0, 4, 'SB', 1)])

APPS = [
    (106, 'Einkommensteuer Vorjahre', 'Tax.ESt.Proxy', 0, 'Tax.ESt.dll', None, None, 1),
    (108, 'Umsatzsteuer Vorjahre', 'Tax.USt.Proxy', 0, 'Tax.USt.dll', None, None, 1),
    (115, 'Textverarbeitung alt', 'Xem.Word.Proxy', 0, 'Xem.Word.dll', None, None, 1),
    (118, 'Gewerbesteuer Vorjahre', 'Tax.GewSt.Proxy', 0, 'Tax.GewSt.dll', None, None, 1),
    (163, 'Dokumentenablage', 'Xem.Ablage.Proxy', 0, 'Xem.Ablage.dll', None, None, 1),
    (1060, 'Posteingang', 'Xem.Post.Proxy', 0, 'Xem.Post.dll', None, None, 3),
    (1708, 'Mitarbeiterplanung Lizenz', 'Xem.MAPlan.Lizenz', 0, 'Xem.MAPlan.dll', None, None, 3),
    (1780, 'Mitarbeiterplanung', 'Xem.MAPlan.Proxy', 0, 'Xem.MAPlan.dll', None, None, 3),
    (1850, 'Rechnungsausgangsbuch', 'Xem.Rechnung.Proxy', 0, 'Xem.Rechnung.dll', None, None, 3),
    (3513, 'Einkommensteuererklärung', 'Tax.ESt.Erklaerung', 0, 'Tax.ESt.dll', None, None, 1),
    (3520, 'Umsatzsteuererklärung', 'Tax.USt.Erklaerung', 0, 'Tax.USt.dll', None, None, 1),
    (3560, 'Latente Steuern', 'Tax.LatSt.Proxy', 0, 'Tax.LatSt.dll', None, None, 1),
    (3702, 'Kosten- und Erlösrechnung', 'Corvo.UIInterfaceProxy.Adapter.Accounting.KER', 0,
     'Tiv.Rewe.KER.dll', None, 'Tiv.Rewe.Shared.Core.ServiceInterface.LegacyCorvo', 2),
    (1000013, 'Bescheidprüfung', 'Xem.Tax.Bescheid.Proxy', 0, 'Xem.Tax.Bescheid.dll', None, None, 3),
    (1000015, 'Steuerfälle', 'Xem.Tax.Model.Proxy', 0, 'Xem.Tax.Model.dll', None, None, 3),
    (1000028, 'Rechnungsdetails', 'Xem.Billing.Proxy', 0, 'Xem.Billing.dll', None, None, 3),
]
rows('Applikationen', ['App_Id', 'App_Name', 'App_Class', 'App_SingleInst', 'App_Server', 'App_WIClass',
                       'App_ModuleName', 'App_Type'], APPS)


def propcol(elements):
    return ('<?xml version="1.0"?><PROPCOL VERSIONOFFORMAT="103" VERSIONOFDATA="0">'
            + ''.join(f'<ELEMENT NAME="{n}" VBTYPE="{t}" VALUE="{v}" DEFAULT="{d}"/>' for n, t, v, d in elements)
            + '</PROPCOL>')


MAPLAN_PROPS = propcol([('sMatchcode', 8, 'Planung', '')])
LATST_PROPS = propcol([('sOutSecFileName', 8, 'Latente_Steuern\\LatSt_Einzelgesellschaft_HGB.xltm', ''),
                       ('sOutSecFilePath', 8, 'Vorlagen\\Latente_Steuern\\LatSt_Einzelgesellschaft_HGB.xltm', '')])
BILLING_OLD = propcol([('bInheritProperties', 11, -1, -1), ('sOutSecName', 8, 'BillingList|BillingDetail', ''),
                       ('sOutSecFileName', 8, 'BillingList.rpx|BillingDetail.rpx', '')])
# DokV_Id, Reg_Id, App_Id, DokV_Original, DokV_Titel, DokV_Key, DokV_DocPropTabCaptions,
# DokV_PropTabCaptions, DokV_PropString, flParentRegDauerakte, flParentRegJahresakte, dlFeatures
TEMPLATES = [
    (1, 3700, 3702, -1, 'Kosten- und Erlösrechnung', 1, 'Dokument|Einstellungen|Ausgabe|Markenschlüssel',
     'Dokument|Einstellungen|Ausgabe|Markenschlüssel', None, 20, None, 0),
    (2, 100, 115, -1, 'Brief (alt)', 1, None, None, None, 1, 2, 0),
    (3, 100, 1708, -1, 'Mitarbeiterplanung Lizenz', 1, None, None, None, 1, None, 0),
    (4, 100, 1780, -1, 'Mitarbeiterplanung', 1, None, None, MAPLAN_PROPS, 1, None, 0),
    (5, 100, 163, -1, 'Dokumentenablage', 1, 'Dokument1|Dokument2', 'Dokument1|Dokument2', None, 1, 2, 0),
    (6, 100, 1850, -1, 'Rechnungsausgangsbuch', 1, None, None, None, 1, 2, 0),
    (7, 100, 1850, 0, 'Rechnungsausgangsbuch (Kopie)', 1, None, None, None, 1, 2, 0),
    (8, 100, 1000028, -1, 'Rechnungsdetails', 1, None, None, BILLING_OLD, 1, 2, 0),
    (9, 3500, 3560, -1, 'LatSt_Einzelgesellschaft_HGB', 1, None, None, LATST_PROPS, None, 11, 0),
    (10, 3500, 1000013, -1, 'Bescheid Einkommensteuer', 3, None, None, None, None, 11, 0),
    (11, 3500, 1000013, -1, 'Bescheid Umsatzsteuer', 70, None, None, None, None, 11, 0),
    (12, 3500, 1000013, -1, 'Bescheid Gewerbesteuer', 80, None, None, None, None, 11, 0),
    (13, 3500, 1000015, -1, 'Steuerfall Einkommensteuer', 1, None, None, None, None, 11, 0),
    (14, 3500, 3513, -1, 'Einkommensteuererklärung', 2, None, None, None, None, 11, 0),
    (15, 3500, 106, -1, 'Einkommensteuer Vorjahr', 2, None, None, None, None, 11, 0),
]
rows('Dokumentvorlagen', ['DokV_Id', 'Reg_Id', 'App_Id', 'DokV_Original', 'DokV_Titel', 'DokV_Key',
                          'DokV_DocPropTabCaptions', 'DokV_PropTabCaptions', 'DokV_PropString',
                          'flParentRegDauerakte', 'flParentRegJahresakte', 'dlFeatures'], TEMPLATES)
rows('tDokVRegTreeDefault', ['idDokVRegTreeDefault', 'flIDApp', 'dlDokVKey', 'flParentRegDauerakte',
                             'flParentRegJahresakte'], [(1, 3702, 1, 20, None), (2, 1780, 1, 1, None)])
rows('tInstArt', ['fiIA', 'dcBezeichnung', 'dbIALizenz'], [
    (1, 'Kanzlei', -1), (2, 'Steuern', -1), (16, 'Rechnungswesen', -1), (512, 'Demo', 0)])
rows('tIADokvorlagen', ['fiIA', 'fiDokV', 'dbLicenceDefault'], [
    (1, 3, -1), (2, 3, 0), (1, 4, -1), (2, 4, 0), (2, 10, 0), (2, 11, 0), (2, 12, 0), (2, 13, 0), (2, 14, 0),
    (512, 15, 0)])
rows('tAktentypDV', ['flAktentyp', 'flDokV'], [(1, 5), (2, 5), (4, 5)])
rows('tDokVGueltigkeit', ['idDokVGueltigkeit', 'flIDApp', 'dlDokVKey', 'dlYearValidFrom', 'dlYearValidUntil'], [
    (1, 3513, 2, 0, 0), (2, 3513, 1, 0, 0)])
rows('TAX_Template', ['ID', 'dcName'], [(2, 'Einkommensteuererklärung')])
rows('Aktenstruktur', ['AS_Id', 'AS_Text'], [(1, 'ESt-Bescheid 2019'), (2, None)])
MAPLAN_DOCINFO = ('<?xml version="1.0"?><PROPCOL VERSIONOFFORMAT="103" VERSIONOFDATA="0">'
                  '<ELEMENT NAME="IndexWerte" VBTYPE="2" VALUE="1" DEFAULT="0"/>'
                  '<ELEMENT NAME="IndexWerteMitarbeiter" VBTYPE="2" VALUE="1" DEFAULT="0"/></PROPCOL>')
rows('DokumentInfo', ['DI_Id', 'DokV_Id', 'Zt_Id', 'AS_Id', 'DI_Titel', 'DI_DocInfo'], [
    (1, 4, 2, None, 'Mitarbeiterplanung 2019', MAPLAN_DOCINFO),
    (2, 10, 2, 1, 'Bescheid ESt 2019', None),
    (3, 13, 2, 2, 'Steuerfall ESt 2019', None),
    (4, 14, 2, None, 'ESt-Erklärung 2019', None),
])
rows('tWorkspaces', ['idWorkspace', 'App_Id', 'DI_Id', 'dmWorkspace'], [
    (1, 1780, 1, '<Workspace/>'), (2, 1780, None, '<Workspace/>'), (3, 3702, None, '<Workspace/>')])
rows('Xem_System_BescheidAblage', ['idBescheidAblage', 'dlJahr', 'flMandant', 'dlBescheidTyp', 'flDokumentInfo'], [
    (1, 2019, 2, 100, 2)])
rows('Xem_TAX_MODELDATA', ['idModelData', 'flDocId', 'dmModel'], [(1, 3, '<Model/>')])
rows('BRFunktion', ['Rf_ID', 'Rf_Name', 'Rf_Neuanlage', 'Rf_Aenderung', 'Rf_Loeschen', 'Rf_MandEinschr',
                    'Rf_HlpContextID', 'Rf_Helpfile'], [
    (1, 'Mandanten', -1, -1, -1, 0, 0, None), (83, 'ELSTER-Vollmachtsdatenbank', 0, -1, 0, 0, 0, None)])

rows('tEMVMain', ['idPerson', 'dsKurzname'], [(2, 'MUSTER'), (3, 'MUSTERFRAU')])
rows('tEMVTables', ['idEMVTables', 'dcName'], [
    (7, 'tEMVBank'), (8, 'tEMVReWeWJ'), (9, 'tEMVReWePJ'), (24, 'tEMVReweKonten'), (25, 'tEMVReweBuchungen'),
    (32, 'tEMVElster')])
rows('tEMVClientFields', ['flEMVTable', 'dlClientType', 'dlPageKey', 'dlFieldSortnr', 'dlFilter', 'dlListType',
                          'dbEMV', 'dbPflicht', 'dcFieldname', 'dcCaption', 'dcTmpTblField', 'dlSetupTyp'], [
    (32, 7, 30, 20, 0, 0, 1, 0, 'Elster Vollmacht', 'Vollmacht', 'Elster_Vollmacht', 0),
    (32, 7, 30, 20, 0, 0, 1, 0, 'Elster Vollmacht', 'Vollmacht', 'Elster_Vollmacht', 0),
    (32, 7, 30, 40, 0, 0, 1, 0, 'Elster Status', 'Status', 'Elster_Status', 0),
    (7, 7, 5, 2265, 0, 4, 1, 0, 'Bankname', 'Bank', 'Bk_Name#counter#', 0),
    (8, 6, 6, 3750, 8, 10, 1, 0, 'Wirtschaftsjahr Beginn', 'WJ Beginn', 'WJ_Beginn_#typ##counter#', 0),
])
rows('tEMVReweKonten', ['flPerson', 'ReweKt_Anzahl'], [(2, 3)])
rows('tEMVReweBuchungen', ['flPerson', 'ReweBu_Anzahl'], [(2, 120)])
rows('tEMVBank', ['flPerson', 'Bk_Name_1', 'Bk_IBAN_1'], [(2, 'Sparkasse Nürnberg', 'DE02760501010000000001')])

rows('Kontenrahmen', ['Kr_Id', 'Kr_Typ', 'Kr_Kennzeichen', 'Kr_Bezeichnung'], [
    (11, 1, 1, 'SKR 03'), (12, 1, 2, 'SKR 04'), (13, 1, 30, 'SKR 07'), (21, 2, 1, 'SKR 03 (Kostenrechnung)')])
TAX_AUFT = [
    (100, 'Gewinn/Verlust', 1, 1, 100, 1), (102, 'Verlust (§ 15a EStG)', 1, 1, 100, 1),
    (321, 'Tätigkeitsvergütungen', 1, 3, 300, 1), (322, 'Tantiemen', 1, 3, 300, 1),
    (323, 'Darlehensverzinsungen', 1, 3, 300, 1), (324, 'Gebrauchsüberlassungen', 1, 3, 300, 1),
    (325, 'Sonstige Vergütungen', 1, 3, 300, 1), (400, 'Sondervergütungen', 1, 3, 400, 1),
    (421, 'Tantiemen (Sonderbetriebseinnahmen)', 1, 3, 400, 1),
    (430, 'Darlehensverzinsungen (Sonderbetriebseinnahmen)', 1, 3, 400, 1),
    (440, 'Gebrauchsüberlassungen (Sonderbetriebseinnahmen)', 1, 3, 400, 1),
    (450, 'Sonstige Vergütungen (Sonderbetriebseinnahmen)', 1, 3, 400, 1),
]
rows('tAufteilung', ['idAuft', 'flAuftR', 'dcBezeichnung', 'dlArt', 'dlFunktion', 'dlNr', 'dbBuchung',
                     'dbAufwand', 'dlAbschnitt', 'dlSummKennz', 'dlAbAktenjahr', 'dlBisAktenjahr'],
     [(i + 1, 1, bez, art, fkt, nr, -1, 0, absch, summ, 0, 9999)
      for i, (nr, bez, art, fkt, absch, summ) in enumerate(TAX_AUFT)]
     + [(20, 2, 'Gewinn/Verlust (Aufteilungsrahmen 2)', 1, 1, 100, -1, 0, 100, 1, 0, 9999)])
rows('tAuftBuchungen', ['idAuftBu', 'flAuftId', 'flKrId', 'dzKtoVollSoll', 'dzKtoVollHaben', 'dzKtoTeilSoll',
                        'dzKtoTeilHaben', 'dzKtoVollHabenAufwand', 'dzKtoTeilHabenAufwand'], [
    (1, 1, 11, 9690, 9580, 9790, 9520, 9600, 9700), (2, 1, 12, 9690, 9510, 9790, 9570, 9600, 9700),
    (3, 1, 13, 9690, 9580, 9790, 9520, 9600, 9700), (4, 3, 11, 9610, 9580, 9710, 9520, 9600, 9700),
    (5, 3, 12, 9610, 9510, 9710, 9570, 9600, 9700), (6, 3, 13, 9610, 9580, 9710, 9520, 9600, 9700)])
rows('tGewinnverteilung', ['idGewinnverteilung', 'flGestId', 'flWjId', 'dlAktenJahr', 'dlEka', 'flAuftRId',
                           'dzBetrag'], [(1, 2, 1, 2018, 0, 1, 15000.0), (2, 3, 1, 2018, 0, 1, 15000.0)])
rows('Buchungssatz', ['idBuchungssatz', 'flWjId', 'ddtBelegDatum', 'dlKonto', 'dlGegenkonto', 'dzBetrag'], [
    (1, 1, '2018-03-31', 1200, 8400, 119.0)])
rows('STM_BKtoZusatz', ['idBKtoZusatz', 'flBKonto', 'dcBemerkung'], [(1, 1200, None)])
rows('tKontoauszugRegelBU', ['idKontoauszugRegelBU', 'flRegel', 'dlKonto', 'dcBuchungstext'], [(1, 1, 4930, 'Bürobedarf')])
rows('Steuersatz', ['idSteuersatz', 'dcBezeichnung', 'dzSatz'], [(1, 'Umsatzsteuer 19 %', 19.0), (2, 'Umsatzsteuer 7 %', 7.0)])
rows('tSZFibuSteuern', ['idSZFibuSteuern', 'flWjId', 'dcGewinn'], [(1, 1, 30000)])
rows('tKontoauszug', ['idKontoauszug', 'flWjId', 'flBkId', 'ddAbholDatum', 'ddValutaDatum', 'ddBuchDatum',
                      'dcBKBLZ', 'dcBKKontoNr', 'dzBetrag', 'dcVerwendungszweck'], [
    (1, 1, 1, '2018-04-03', '2018-04-02', '2018-04-02', '76050101', '0000000001', -119.0, 'Rechnung 4711')])
rows('tElsterBRM', ['idElsterBRM', 'flPerson', 'flMitId', 'flPerson2', 'ddBearbeitetAm', 'diArtRecht',
                    'dlAntragsStatus', 'diVdbVersion'], [
    (1, 2, 4, 2, '2019-01-07', 1, 1, 1), (2, 2, 4, 3, '2019-01-07', 1, 1, 1), (3, 2, 4, 2, '2018-11-30', 1, 2, 0)])

rows('tauftrag', ['idAuftrag', 'flMandant', 'dlAngelegenheit', 'diMonat', 'dlObjektNr', 'diLfdNr', 'dlJahr',
                  'diZustand', 'dtStarttermin', 'ddPlanFertigAm'], [
    (1, 2, 100, 1, 0, 1, 2018, 0, '2018-02-01', '2018-02-28'),
    (2, 2, 100, 1, 0, 1, 2019, None, None, '2019-02-28'),
    (3, 2, 100, 2, 0, 1, 2018, None, None, None),
    (4, 2, 100, 2, 0, 1, 2019, 1, '1899-12-30', None),
    (5, 3, 200, 13, 0, 1, 2019, None, None, None),
])
rows('Leistung_v4', ['Lei_Id', 'flAuftrag', 'Lei_Datum', 'Lei_Menge'], [
    (1, 1, '2018-02-05', 1.5), (2, 1, '2018-02-03', 2.0), (3, 3, '2018-03-07', 1.0)])
rows('tAuftragMitPlanung', ['idAuftragMitPlanung', 'flAuftrag', 'flMitarbeiter', 'dtStart', 'dtFertigstellung'], [
    (1, 1, 4, None, None), (2, 2, 4, '1899-12-30', None), (3, 3, 4, '2018-03-01', '2018-03-31')])
rows('tMPVersion', ['idMPVersion', 'dcBezeichnung', 'AktiveVersion', 'Planversion'], [
    (1, 'Planung 2019', 1, 0), (2, 'Planung 2019 (Entwurf)', 0, 0)])
rows('tMPAuftrag', ['idMPAuftrag', 'flAuftrag', 'flAuftragBasis', 'flAuftragsart', 'flAuftragsgruppe', 'flMandant',
                    'flVersion', 'dtStarttermin', 'dtPlanFertigAm'], [
    (1, 2, 2, 1, 1, 2, 1, '2019-02-01', '2019-02-28'),
    (2, 4, 4, 1, 1, 2, 2, '2019-03-01', '2019-03-31'),
    (3, 5, 5, 2, 1, 3, None, None, None),
])
rows('tMPMitZeitAuftrag', ['idMPMitZeitAuftrag', 'flMPAuftrag', 'flMitarbeiter', 'dtStart', 'dtFertigstellung'], [
    (1, 1, 4, None, None), (2, 2, 4, '2019-03-01', None), (3, None, 4, None, None)])
rows('tMPMitZeitAufGr', ['idMPMitZeitAufGr', 'flMitarbeiter', 'flAuftragsgruppe'], [(1, 4, 1)])
rows('tMPMitZeitAufArt', ['idMPMitZeitAufArt', 'flMitarbeiter', 'flAuftragsart'], [(1, 4, 1)])
rows('adsRechnungsdetail', ['idRechnungsdetail', 'flRechnung', 'dcText', 'dzBetrag'], [(1, 1, 'Buchführung 01/2019', 250.0)])

rows('GebuehrenVerordnung_v4', ['GebV_Id', 'GebV_Name', 'GebV_Version', 'flRechtsgrundlage'], [
    (1, 'StBVV 2012', 4, 1), (2, 'StBVV 2016', 5, 1), (3, 'RVG', 5, 2)])
rows('AuftragsArt_v4', ['AufArt_Id', 'AufArt_Name'], [
    (1, 'Buchführung'), (2, 'Jahresabschluss'), (3, 'Steuererklärungen'), (5, 'Lieferungen und Leistungen')])
rows('tAuftragsgruppen', ['idAuftragsgruppe', 'flAufArt', 'dcName'], [(1, 1, 'Rechnungswesen'), (2, 5, 'Lieferungen')])
rows('Angelegenheit_v4', ['Ang_Id', 'AufArt_Id', 'Ang_Nr', 'Ang_P16', 'Ang_GGWKenner', 'diAbrechArt', 'diDarstellArt',
                          'Ang_Name', 'flGgwBasis', 'flAuftragsgruppe'], [
    (1, 1, 100, 0, 0, 1, 0, 'Laufende Buchführung', None, 1),
    (2, 5, 101, 0, 0, 4, 0, 'Lieferung von Formularen', None, 2)])
rows('Angelegenheit_GebVO', ['GebV_Id', 'Ang_Id', 'Tab_Id', 'AGV_AufErfassbar', 'AGV_BerArt', 'AGV_RechtsGL',
                             'AGV_RgText', 'AGV_Teiler', 'AGV_WertMin', 'AGV_WertMax', 'AGV_WertUeblich',
                             'AGV_GGWMin'], [
    (2, 1, None, 1, 1, '§ 33 StBVV', 'Laufende Buchführung', 0, 0, 0, 0, 0),
    (2, 2, None, 0, 6, '', 'Lieferung von Formularen', 0, 0, 0, 0, 0)])
rows('tTaetigkeit', ['idTat', 'dcName', 'dwWert', 'dlGGWKenner'], [(1, 'Kontierung', 1.0, None)])
rows('tAngelegenheitTaetigkeit', ['idAngTat', 'fiAng', 'fiTat'], [(1, 1, 1)])
rows('tGgwBasis', ['idGgwBasis', 'dsKenner', 'dsBezeichnung', 'dsBerechText', 'dsRechtsgrundlage', 'dlType'], [
    (1, '819901', 'Auslagen', 'Auslagen', '', 1)])

# The suite's table and column catalogue: every table of the baseline (the platform's own
# excepted), its columns with type codes and sizes as gRegisterTable records them. The sizes of
# tKontoauszug (dcBKKontoNr 30, dcBKBLZ 8) are what build 1 of the accounting area widens.
REWE_TABLES = ['Kontenrahmen', 'tAufteilung', 'tAuftBuchungen', 'tGewinnverteilung', 'Buchungssatz',
               'STM_BKtoZusatz', 'tKontoauszugRegelBU', 'Steuersatz', 'tSZFibuSteuern', 'tKontoauszug',
               'Person_Wirtschaftsjahr']
batch("""
INSERT INTO [dbo].[tSysQuorTables] (dcTableName, dcArea, dlFlags, dcDescription)
SELECT t.name,
\tCASE WHEN t.name IN (""" + ', '.join(f"N'{n}'" for n in REWE_TABLES) + """) THEN N'Rechnungswesen' ELSE N'System' END,
\t0,
\tNULL
FROM sys.tables t
WHERE t.schema_id = SCHEMA_ID(N'dbo')
\tAND t.name NOT LIKE N'tSys%'
ORDER BY t.name
""")
batch("""
INSERT INTO [dbo].[tSysQuorColumns] (flTable, dcColumnName, dlDataType, dlDataSize, dcDescription)
SELECT qt.IDSysQuorTables,
\tc.name,
\tCASE ty.name
\t\tWHEN N'int' THEN 4 WHEN N'smallint' THEN 2 WHEN N'bit' THEN 20 WHEN N'float' THEN 7
\t\tWHEN N'money' THEN 5 WHEN N'datetime' THEN 8 WHEN N'date' THEN 8
\t\tWHEN N'nvarchar' THEN 10 WHEN N'nchar' THEN 10 WHEN N'varchar' THEN 10 WHEN N'ntext' THEN 12
\t\tELSE 0 END,
\tCASE WHEN ty.name IN (N'nvarchar', N'nchar') AND c.max_length > 0 THEN c.max_length / 2
\t\tWHEN ty.name = N'varchar' AND c.max_length > 0 THEN c.max_length
\t\tELSE 0 END,
\tNULL
FROM dbo.tSysQuorTables qt
\tINNER JOIN sys.columns c ON c.object_id = OBJECT_ID(N'dbo.' + QUOTENAME(qt.dcTableName))
\tINNER JOIN sys.types ty ON ty.user_type_id = c.user_type_id
ORDER BY qt.IDSysQuorTables, c.column_id
""")
INDEX_ROWS = [('tAufteilung', 'IDX_UNIQUE_TAUFTEILUNG__FLAUFTR_DLNR', ['flAuftR', 'dlNr']),
              ('tGewinnverteilung', 'IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_',
               ['flGestId', 'flWjId', 'dlAktenjahr', 'dlEka', 'flAuftRId']),
              ('tKontoauszug', 'IDX_TKONTOAUSZUG__FLWJID_FLBKID_DDABHOLDATUM_DDVALUTADATUM_DDBUC',
               ['flWjId', 'flBkId', 'ddAbholDatum', 'ddValutaDatum', 'ddBuchDatum', 'dcBKBLZ', 'dcBKKontoNr'])]
for tname, iname, cols in INDEX_ROWS:
    kind = 3 if 'UNIQUE' in iname else 0
    desc = 'Eindeutigkeit' if kind == 3 else 'Suche'
    values = ',\n'.join(f"\t({i}, N'{c}')" for i, c in enumerate(cols, 1))
    batch(f"""
INSERT INTO [dbo].[tSysQuorIndexes] (flTable, dcIndexName, dcColumnName, dlColumnOrder, dlIndexOrder, dlIndexType, dcDescription)
SELECT qt.IDSysQuorTables, N'{iname}', v.dcColumnName, 0, v.dlIndexOrder, {kind}, N'{desc}'
FROM dbo.tSysQuorTables qt
\tCROSS JOIN (VALUES
{values}
\t) AS v (dlIndexOrder, dcColumnName)
WHERE qt.dcTableName = N'{tname}'
""")

# ============================================================================================
# Output
# ============================================================================================


def render():
    out = [RULER,
           '--- Basisdatenbank Release 19.2 Build 0 (19.02.0) für Integrationstests und Probeläufe',
           '--- des Updatemoduls XemyDBU1902; nur für eine LEERE Datenbank, nicht für Kundendatenbanken.',
           '--- Erzeugt von tools/build_scripts/generate_baseline.py; Windows-1252, CR LF, GO trennt Batches.',
           RULER, '', 'SET NOCOUNT ON', 'GO', '']
    for kind, text in batches:
        if kind == 'comment':
            out += [RULER, '--- ' + text, RULER]
        else:
            out += text.split('\n') + ['GO', '']
    while out and out[-1] == '':
        out.pop()
    data = ('\r\n'.join(out) + '\r\n').encode('cp1252')
    assert b'/*' not in data and b'*/' not in data
    return data


def main(argv):
    data = render()
    if '--check' in argv:
        with open(OUT, 'rb') as f:
            if f.read() != data:
                print(f'{OUT}: differs from the generator')
                return 1
        return 0
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, 'wb') as f:
        f.write(data)
    n = sum(1 for k, _ in batches if k == 'sql') + 1
    print(f'{OUT}: {n} batches, {len(data)} bytes')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
