#!/usr/bin/env python3
"""Writes the six build scripts sql/scripts/DBU1902xx.sql.

The .sql files are the product (they are embedded into the module byte for byte); this
generator is their maintenance source: it keeps the many booking calls of builds 2, 6 and 21
in one table and writes the scripts' text conventions exactly (Windows-1252 bytes, CR LF,
comment frames, GO lines partly tab-indented or with trailing spaces, no block comments,
[dbo] on every CREATE PROCEDURE/VIEW line, the empty frame template at the top of build 1,
no line end after the last ruler of build 21).

    python3 tools/build_scripts/generate_build_scripts.py          # write the files
    python3 tools/build_scripts/generate_build_scripts.py --check  # compare, exit 1 on a difference

Statement counts when split by the module's runner: 30, 16, 11, 18, 40, 21.
"""
import os
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
OUT_DIR = os.path.join(ROOT, 'sql', 'scripts')

RULER = '-' * 100

# --------------------------------------------------------------------------------------------
# Script assembly
# --------------------------------------------------------------------------------------------


class Script:
    def __init__(self, name, build, expected):
        self.name = name
        self.build = build
        self.expected = expected
        self.lines = []
        self.count = 0
        self._go = 0

    def raw(self, *lines):
        self.lines.extend(lines)

    def go_line(self):
        # Most separators are a plain GO; every fourth is tab-indented, every seventh has
        # trailing spaces, as the scripts of earlier releases do.
        self._go += 1
        if self._go % 4 == 0:
            return '\tGO'
        if self._go % 7 == 0:
            return 'GO  '
        return 'GO'

    def stmt(self, text):
        body = text.strip('\n').split('\n')
        self.lines.extend(body)
        self.lines.append(self.go_line())
        self.count += 1

    def change(self, title, who, statements):
        self.lines.extend([RULER, '--- START ' + title, '--- ' + who, RULER])
        for s in statements:
            self.stmt(s)
        self.lines.extend([RULER, '--- ENDE ' + title, '--- ' + who, RULER, ''])

    def data(self, final_line_end=True):
        lines = list(self.lines)
        while lines and lines[-1] == '':
            lines.pop()
        text = '\r\n'.join(lines)
        if final_line_end:
            text += '\r\n'
        return text.encode('cp1252')


# --------------------------------------------------------------------------------------------
# Guards and common statement shapes
# --------------------------------------------------------------------------------------------

INDEX_OPTS = ('WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, '
              'DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]')
UNIQUE_INDEX_OPTS = ('WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, '
                     'IGNORE_DUP_KEY = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, '
                     'ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]')


def table_exists(table):
    return (f"SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'[dbo].[{table}]') "
            f"AND OBJECTPROPERTY(id, N'IsUserTable') = 1")


def index_exists(table, index):
    return (f"SELECT * FROM dbo.sysindexes WHERE id = OBJECT_ID(N'[dbo].[{table}]') "
            f"AND name = N'{index}'")


def drop_table(table):
    return f"""
IF EXISTS ({table_exists(table)})
\tDROP TABLE [dbo].[{table}]
"""


def drop_procedure(proc):
    return f"""
IF EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[{proc}]') AND type IN (N'P', N'PC'))
\tDROP PROCEDURE [dbo].[{proc}]
"""


def drop_view(view):
    return f"""
IF EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[{view}]') AND type = N'V')
\tDROP VIEW [dbo].[{view}]
"""


def drop_index(table, index):
    return f"""
IF EXISTS ({index_exists(table, index)})
\tDROP INDEX [{index}] ON [dbo].[{table}]
"""


def create_index(table, index, columns, unique=False, include=None, clustered=False, guarded=True):
    kind = ('UNIQUE ' if unique else '') + ('CLUSTERED' if clustered else 'NONCLUSTERED')
    cols = ',\n'.join(f'\t[{c}] ASC' for c in columns)
    inc = ''
    if include:
        inc = 'INCLUDE (' + ', '.join(f'[{c}]' for c in include) + ') '
    opts = UNIQUE_INDEX_OPTS if unique else INDEX_OPTS
    text = f"CREATE {kind} INDEX [{index}] ON [dbo].[{table}]\n(\n{cols}\n)\n{inc}{opts}"
    if guarded:
        text = f"IF NOT EXISTS ({index_exists(table, index)})\n" + text
    return text


def add_column_syscolumns(table, column, definition):
    return f"""
IF NOT EXISTS (SELECT * FROM dbo.syscolumns WHERE id = OBJECT_ID(N'[dbo].[{table}]') AND name = N'{column}')
\tALTER TABLE [dbo].[{table}] ADD [{column}] {definition}
"""


def add_column_sys_columns(table, column, definition):
    return f"""
IF NOT EXISTS (SELECT * FROM sys.columns WHERE object_id = OBJECT_ID(N'[dbo].[{table}]') AND name = N'{column}')
\tALTER TABLE [dbo].[{table}] ADD [{column}] {definition}
"""


def propcol(elements):
    """A PROPCOL document as a concatenation of N'' literals, one element a line."""
    parts = ["N'<?xml version=\"1.0\"?>'",
             "N'<PROPCOL VERSIONOFFORMAT=\"103\" VERSIONOFDATA=\"0\">'"]
    for name, vbtype, value, default in elements:
        parts.append(f"N'<ELEMENT NAME=\"{name}\" VBTYPE=\"{vbtype}\" VALUE=\"{value}\" DEFAULT=\"{default}\"/>'")
    parts.append("N'</PROPCOL>'")
    return '\n\t\t+ '.join(parts)


# --------------------------------------------------------------------------------------------
# Booking rows
# --------------------------------------------------------------------------------------------

CHARTS = (1, 2, 30)
VOLL_SOLL = {100: 9690, 102: 9690, 321: 9610, 400: 9610, 410: 9610, 322: 9620, 421: 9620,
             323: 9630, 430: 9630, 324: 9640, 440: 9640, 325: 9650, 450: 9650}


def table_a(nr, chart, partner=None):
    """The six accounts of a table A row: VollSoll, VollHaben, TeilSoll, TeilHaben,
    VollHabenAufw, TeilHabenAufw."""
    voll_soll = VOLL_SOLL[nr]
    voll_haben = 9510 if chart == 2 else 9580
    teil_haben = partner if partner is not None else (9570 if chart == 2 else 9520)
    return (voll_soll, voll_haben, voll_soll + 100, teil_haben, 9600, 9700)


def table_b(chart, teil_soll):
    if chart == 2:
        return (2010, 2020, teil_soll, 2070, 0, 0)
    return (880, 890, teil_soll, 920, 0, 0)


def accounts(acc):
    return ', '.join(str(a) for a in acc)


def book1(nr, rl, chart, acc):
    """GvAuftBuchung_Persist, first form (build 2)."""
    return f"EXEC dbo.GvAuftBuchung_Persist 1, {nr}, {rl}, {chart}, {accounts(acc)}"


def book2(nr, rl, ab_alt, chart, acc, ab_neu, bis_neu):
    """GvAuftBuchung_Persist, second form (builds 6 and 21)."""
    return (f"EXEC dbo.GvAuftBuchung_Persist 1, {nr}, {rl}, {ab_alt}, {chart}, "
            f"{accounts(acc)}, {ab_neu}, {bis_neu}")


def clear3(nr, rl):
    return '\n'.join(f"EXEC dbo.GvAuftBuchung_ClearStd 1, {nr}, {rl}, {c}" for c in CHARTS)


def aufteilung(bez, art, funktion, nr, abschnitt, summ, von, bis, rl, mit_bu=-1, aufwand=0):
    return (f"EXEC dbo.GvAufteilung_Persist 1, N'{bez}', {art}, {funktion}, {nr}, {mit_bu}, "
            f"{aufwand}, {abschnitt}, {summ}, {von}, {bis}, {rl}")


GUARD_460 = ("IF NOT EXISTS (SELECT * FROM dbo.tAufteilung WHERE flAuftR = 1 AND Rechnungslegung = 1 "
             "AND dlNr = 460)")

# --------------------------------------------------------------------------------------------
# Shared pieces: staff-planning view reset (build 1 statement 24, build 4 statement 18)
# --------------------------------------------------------------------------------------------


def staff_planning_reset(marker):
    key = 'Ansicht Mitarbeiterplanung'
    return f"""
IF NOT EXISTS (SELECT * FROM dbo.Einstellungen WHERE Ein_Schluessel = N'{key}' AND Ein_String = N'{marker}')
BEGIN
\t-- Arbeitsbereiche der Mitarbeiterplanung (Applikation 1780) verwerfen
\tDELETE W
\tFROM dbo.tWorkspaces W
\t\tINNER JOIN dbo.DokumentInfo DI ON DI.DI_Id = W.DI_Id
\t\tINNER JOIN dbo.Dokumentvorlagen DV ON DV.DokV_Id = DI.DokV_Id
\tWHERE DV.App_Id = 1780

\tDELETE FROM dbo.tWorkspaces WHERE App_Id = 1780

\t-- Ansicht nach Index zurücksetzen: VALUE="1" wird VALUE="0"
\tUPDATE DI
\tSET DI.DI_DocInfo = REPLACE(REPLACE(CAST(DI.DI_DocInfo AS NVARCHAR(MAX)),
\t\t\tN'<ELEMENT NAME="IndexWerte" VBTYPE="2" VALUE="1"',
\t\t\tN'<ELEMENT NAME="IndexWerte" VBTYPE="2" VALUE="0"'),
\t\tN'<ELEMENT NAME="IndexWerteMitarbeiter" VBTYPE="2" VALUE="1"',
\t\tN'<ELEMENT NAME="IndexWerteMitarbeiter" VBTYPE="2" VALUE="0"')
\tFROM dbo.DokumentInfo DI
\t\tINNER JOIN dbo.Dokumentvorlagen DV ON DV.DokV_Id = DI.DokV_Id
\tWHERE DV.App_Id = 1780
\t\tAND DV.DokV_Key = 1
\t\tAND (CAST(DI.DI_DocInfo AS NVARCHAR(MAX)) LIKE N'%"IndexWerte"%'
\t\t\tOR CAST(DI.DI_DocInfo AS NVARCHAR(MAX)) LIKE N'%"IndexWerteMitarbeiter"%')

\t-- Marker setzen
\tIF NOT EXISTS (SELECT * FROM dbo.Einstellungen WHERE Ein_Schluessel = N'{key}')
\t\tEXEC dbo.TMP_Einstellungen_Persist N'{key}', N'{marker}', 0, 0.0
\tELSE
\t\tUPDATE dbo.Einstellungen
\t\tSET Ein_String = N'{marker}', Ein_Datum = GETDATE()
\t\tWHERE Ein_Schluessel = N'{key}'
END
"""


# --------------------------------------------------------------------------------------------
# Build 1
# --------------------------------------------------------------------------------------------

ELSTER_COLUMNS = [
    'idElsterBRM', 'flPerson', 'flMitId', 'flPerson2', 'ddBearbeitetAm', 'diAenderungstyp',
    'ddAntragsdatum', 'dcAntragsId', 'dcFreiCode', 'ddGueltigBis', 'diArtRecht', 'dcZertiName',
    'dlAntragsStatus', 'dmFehlerText', 'dcTicket', 'ddAbruf', 'dlOrganisationId',
    'dlAuthorisationId', 'diAuthorisationPersonType', 'ddAuthorisationGültigVon',
    'dlAuthorisationAnnouncementId', 'dmAuthorisationExclusion', 'diAuthorisationTransferStatus',
    'ddAuthorisationTransferDate', 'diAuthorisationIsEnforcement',
    'diAuthorisationIsTaxAssessment', 'diAuthorisationIsDeletePreviousAuthorisation',
    'diAuthorisationIsUnlimitedDataRetrieval', 'diAuthorisationIsSubauthorisation',
    'ddAuthorisationSignatureDate', 'dcAuthorisationSignaturePlace',
    'dmAuthorisationOverviewTransfer_status_message',
    'diAuthorisationOverviewPrefilled_tax_return_status',
    'dmAuthorisationOverviewPrefilled_tax_return_status_message',
    'ddAuthorisationOverviewChanged', 'diVdbVersion', 'diTransferStatusToVdb',
    'ddLastSynchronisationAt', 'diLastSynchronisationBy', 'dlRefMandantNr1', 'dlRefMandantNr2',
    'dcAuthorisationOriginalDocumentLocation', 'dcAuthorisationGeneratedDocumentLocation',
]
# The columns of the list view taken from tElsterBRM: ddBearbeitetAm .. the last one.
ELSTER_LIST_COLUMNS = ELSTER_COLUMNS[ELSTER_COLUMNS.index('ddBearbeitetAm'):]

TAX_PROC = """
CREATE PROCEDURE [dbo].[TAX_Bescheid_VerfuegbareSteuerfaelle]
\t@Jahr INT,
\t@IdMandant INT,
\t@Sachgebiet int
AS
BEGIN
\tSET NOCOUNT ON

\tDECLARE @ZtId INT
\tSET @ZtId = dbo.SYS_GibZeitId(@Jahr, @IdMandant)

\tSELECT DISTINCT S.DI_Id, S.App_Id, S.DokV_Titel, S.DokV_Key, @Jahr AS Jahr
\tFROM
\t(
\t\t-- (a) Dokumente zu Steuervorlagen, ohne die Applikationen 118, 108 und 106
\t\tSELECT DI.DI_Id, DV.App_Id, ISNULL(AKS.AS_Text, DV.DokV_Titel) AS DokV_Titel, DV.DokV_Key
\t\tFROM dbo.DokumentInfo DI
\t\t\tINNER JOIN dbo.Dokumentvorlagen DV ON DV.DokV_Id = DI.DokV_Id
\t\t\tINNER JOIN dbo.TAX_Template TT ON TT.ID = DV.DokV_Key
\t\t\tLEFT OUTER JOIN dbo.Aktenstruktur AKS ON AKS.AS_Id = DI.AS_Id
\t\tWHERE DI.Zt_Id = @ZtId
\t\t\tAND DV.App_Id NOT IN (118, 108, 106)
\t\t\tAND EXISTS (SELECT * FROM dbo.tRegisterTree RT
\t\t\t\tWHERE RT.flRegister = @Sachgebiet
\t\t\t\t\tAND (RT.idRegTree = DV.flParentRegJahresakte OR RT.idRegTree = DV.flParentRegDauerakte))
\t\t\tAND EXISTS (SELECT * FROM dbo.tIADokvorlagen IA
\t\t\t\tINNER JOIN dbo.tInstArt IART ON IART.fiIA = IA.fiIA
\t\t\t\tWHERE IA.fiDokV = DV.DokV_Id AND IART.dbIALizenz = -1)

\t\tUNION

\t\t-- (b) Dokumente zu abgelegten Bescheiden des Jahres und Mandanten
\t\tSELECT DI.DI_Id, DV.App_Id, ISNULL(AKS.AS_Text, DV.DokV_Titel) AS DokV_Titel, DV.DokV_Key
\t\tFROM dbo.DokumentInfo DI
\t\t\tINNER JOIN dbo.Dokumentvorlagen DV ON DV.DokV_Id = DI.DokV_Id
\t\t\tINNER JOIN dbo.Xem_System_BescheidAblage BA
\t\t\t\tON BA.dlJahr = @Jahr
\t\t\t\tAND BA.flMandant = @IdMandant
\t\t\t\tAND DV.App_Id = 1000013
\t\t\t\tAND ((BA.dlBescheidTyp = 100 AND DV.DokV_Key = 3)
\t\t\t\t\tOR (BA.dlBescheidTyp = 200 AND DV.DokV_Key = 70)
\t\t\t\t\tOR (BA.dlBescheidTyp = 300 AND DV.DokV_Key = 80))
\t\t\tLEFT OUTER JOIN dbo.Aktenstruktur AKS ON AKS.AS_Id = DI.AS_Id
\t\tWHERE DI.Zt_Id = @ZtId
\t\t\tAND EXISTS (SELECT * FROM dbo.tRegisterTree RT
\t\t\t\tWHERE RT.flRegister = @Sachgebiet
\t\t\t\t\tAND (RT.idRegTree = DV.flParentRegJahresakte OR RT.idRegTree = DV.flParentRegDauerakte))
\t\t\tAND EXISTS (SELECT * FROM dbo.tIADokvorlagen IA
\t\t\t\tINNER JOIN dbo.tInstArt IART ON IART.fiIA = IA.fiIA
\t\t\t\tWHERE IA.fiDokV = DV.DokV_Id AND IART.dbIALizenz = -1)

\t\tUNION

\t\t-- (c) Dokumente mit Modelldaten der Applikation 1000015
\t\tSELECT DI.DI_Id, DV.App_Id, ISNULL(AKS.AS_Text, DV.DokV_Titel) AS DokV_Titel, DV.DokV_Key
\t\tFROM dbo.DokumentInfo DI
\t\t\tINNER JOIN dbo.Dokumentvorlagen DV ON DV.DokV_Id = DI.DokV_Id
\t\t\tLEFT OUTER JOIN dbo.Aktenstruktur AKS ON AKS.AS_Id = DI.AS_Id
\t\tWHERE DI.Zt_Id = @ZtId
\t\t\tAND DV.App_Id = 1000015
\t\t\tAND DV.DokV_Key IN (1, 2, 3, 4, 5, 7, 11, 12)
\t\t\tAND EXISTS (SELECT * FROM dbo.Xem_TAX_MODELDATA MD WHERE MD.flDocId = DI.DI_Id)
\t\t\tAND EXISTS (SELECT * FROM dbo.tRegisterTree RT
\t\t\t\tWHERE RT.flRegister = @Sachgebiet
\t\t\t\t\tAND (RT.idRegTree = DV.flParentRegJahresakte OR RT.idRegTree = DV.flParentRegDauerakte))
\t\t\tAND EXISTS (SELECT * FROM dbo.tIADokvorlagen IA
\t\t\t\tINNER JOIN dbo.tInstArt IART ON IART.fiIA = IA.fiIA
\t\t\t\tWHERE IA.fiDokV = DV.DokV_Id AND IART.dbIALizenz = -1)
\t) S
END
"""


def col(c):
    return f'[{c}]' if not c.isascii() else c


def elster_basis_view():
    cols = ',\n'.join(f'\t{col(c)}' for c in ELSTER_COLUMNS)
    return f"""
CREATE VIEW [dbo].[Xem_System_ElsterVVWBasis]
AS
SELECT
{cols}
FROM dbo.tElsterBRM
WHERE diVdbVersion = 1
"""


def elster_list_view():
    def select(first):
        lines = ['\tE.idElsterBRM', '\tB.dlNr', '\tB.dsKurzname', '\tP.Pl_Bezeichnung', '\tP.Pl_Vorname']
        if first:
            lines.append('\tP.Pl_Name')
        else:
            lines.append("\tCASE WHEN ISNULL(P.Pl_Name, N'') = N'' THEN PersonalieB.Pl_Name ELSE P.Pl_Name END AS Pl_Name")
        lines += ['\tP.Pl_Titel', '\tPv4.dcTIN', '\tPv4.Ps_GebDat']
        lines += [f'\tE.{col(c)}' for c in ELSTER_LIST_COLUMNS]
        lines += ['\tE.flPerson', '\tE.flMitId', '\tPv4_Mitarbeiter.Ps_KurzName', '\tE.flPerson2',
                  '\tB.dbKanzlei', '\tB.flZustMitarb', '\tB.ZustMitarbKurzname', '\tB.flZustKanzlei']
        joins = ['FROM dbo.tElsterBRM E',
                 '\tINNER JOIN dbo.tTempMandantenBrowser B ON B.idPerson = E.flPerson',
                 '\tINNER JOIN dbo.Person_v4 Pv4 ON Pv4.Ps_Id = E.flPerson2',
                 '\tLEFT OUTER JOIN dbo.Person_v4 Pv4_Mitarbeiter ON Pv4_Mitarbeiter.Ps_Id = E.flMitId']
        if first:
            joins += ['\tLEFT OUTER JOIN dbo.Mandant_Zeit MZ ON MZ.Zt_Id = B.flPersonalieZeit AND MZ.Ps_Id = E.flPerson2',
                      '\tLEFT OUTER JOIN dbo.Personalie P ON P.Pl_Id = MZ.Pl_Id',
                      'WHERE E.diVdbVersion = 1',
                      '\tAND E.flPerson = E.flPerson2']
        else:
            joins += ['\tLEFT OUTER JOIN dbo.Lap_Zeit LZ ON LZ.Zt_Id = B.flPersonalieZeit AND LZ.Ps_Id = E.flPerson2',
                      '\tLEFT OUTER JOIN dbo.Personalie P ON P.Pl_Id = LZ.Pl_Id',
                      '\tLEFT OUTER JOIN dbo.Mandant_Zeit MZB ON MZB.Zt_Id = B.flPersonalieZeit AND MZB.Ps_Id = E.flPerson',
                      '\tLEFT OUTER JOIN dbo.Personalie PersonalieB ON PersonalieB.Pl_Id = MZB.Pl_Id AND PersonalieB.Ps_Id = E.flPerson',
                      'WHERE E.diVdbVersion = 1',
                      '\tAND E.flPerson <> E.flPerson2']
        return 'SELECT\n' + ',\n'.join(lines) + '\n' + '\n'.join(joins)

    return f"""
CREATE VIEW [dbo].[Xem_System_ElsterVVWListe]
AS
{select(True)}

UNION

{select(False)}
"""


def build1():
    s = Script('DBU190201', 1, 30)
    who = 'HBe, 14.01.2019, DVD 19.2 Build 1'
    # The empty frame template (yields no statement).
    s.raw(RULER, '--- START <Change + Beschreibung>', '--- <Name>, <Datum>, <DVD + Build>', RULER,
          '--- BEGIN', '', '--- END', '--- GO', RULER,
          '--- ENDE <Change + Beschreibung>', '--- <Name>, <Datum>, <DVD + Build>', RULER, '')

    captions = 'Dokument|Einstellungen|Ausgabe|Markenschlüssel|Standorte|Buchungskreise'
    s.change('#51234 Berichtsvorlage KER: Reiter Standorte und Buchungskreise', who, [f"""
UPDATE dbo.Dokumentvorlagen
SET DokV_DocPropTabCaptions = N'{captions}',
\tDokV_PropTabCaptions = N'{captions}'
WHERE App_Id = 3702
\tAND DokV_Key = 1
\tAND ISNULL(CAST(DokV_PropTabCaptions AS NVARCHAR(MAX)), N'') NOT LIKE N'%Standorte%'
""", """
UPDATE dbo.Applikationen
SET App_Class = N'Corvo.UIInterfaceProxy.Adapter.Accounting.DididoKER'
WHERE App_Id = 3702
\tAND ISNULL(App_Class, N'') <> N'Corvo.UIInterfaceProxy.Adapter.Accounting.DididoKER'
"""])

    s.change('#51302 Scan-Belegarchiv: Tabelle SBA_Verweise', 'MKr, 16.01.2019, DVD 19.2 Build 1', [f"""
IF NOT EXISTS ({table_exists('SBA_Verweise')})
BEGIN
\tCREATE TABLE [dbo].[SBA_Verweise](
\t\t[idClient] [int] NOT NULL,
\t\t[idUser] [int] NOT NULL,
\t\t[oldArchiveKey] [nvarchar](48) NULL,
\t\t[newDocumentKey] [nvarchar](48) NULL,
\t\t[veraltet] [bit] NOT NULL CONSTRAINT [DF_SBA_Verweise_veraltet] DEFAULT ((0))
\t) ON [PRIMARY]
END
""", create_index('SBA_Verweise', 'UDIdxClustered_SBAVerweise_idClient', ['idClient'], clustered=True)])

    s.change('#50877 Bescheidprüfung: verfügbare Steuerfälle je Sachgebiet', 'RWo, 17.01.2019, DVD 19.2 Build 1', [
        drop_procedure('TAX_Bescheid_VerfuegbareSteuerfaelle'), TAX_PROC])

    s.change('#51410 Aufträge ohne Zustand', 'SFi, 18.01.2019, DVD 19.2 Build 1', ["""
UPDATE dbo.tauftrag
SET diZustand = 0
WHERE diZustand IS NULL
"""])

    s.change('#49981 Mitarbeiterplanung: Planversionen je Auftrag', 'SFi, 21.01.2019, DVD 19.2 Build 1', [
        drop_table('tMPMitZeitAufGr'),
        drop_table('tMPMitZeitAufArt'),
        """
IF EXISTS (SELECT * FROM sys.foreign_keys WHERE object_id = OBJECT_ID(N'[dbo].[FK_tMPAuftrag_tMPVersion]') AND parent_object_id = OBJECT_ID(N'[dbo].[tMPAuftrag]'))
\tALTER TABLE [dbo].[tMPAuftrag] DROP CONSTRAINT [FK_tMPAuftrag_tMPVersion]
""", f"""
IF NOT EXISTS ({table_exists('tMPVersion_MPAuftrag')})
BEGIN
\tCREATE TABLE [dbo].[tMPVersion_MPAuftrag](
\t\t[flMPVersion] INT NOT NULL,
\t\t[flMPAuftrag] INT NOT NULL,
\t\tCONSTRAINT [FK_tMPVersion_tMPVerion_MPAuftrag] FOREIGN KEY ([flMPVersion])
\t\t\tREFERENCES [dbo].[tMPVersion] ([idMPVersion]) ON DELETE CASCADE,
\t\tCONSTRAINT [FK_tMPAuftrag_tMPVersion_MPAuftrag] FOREIGN KEY ([flMPAuftrag])
\t\t\tREFERENCES [dbo].[tMPAuftrag] ([idMPAuftrag]) ON DELETE CASCADE
\t)
END
""", """
IF EXISTS (SELECT * FROM sys.columns WHERE object_id = OBJECT_ID(N'[dbo].[tMPAuftrag]') AND name = N'flVersion')
\tEXEC sp_executesql N'INSERT INTO [dbo].[tMPVersion_MPAuftrag] ([flMPVersion], [flMPAuftrag])
\t\tSELECT A.[flVersion], A.[idMPAuftrag]
\t\tFROM [dbo].[tMPAuftrag] A
\t\tWHERE A.[flVersion] IS NOT NULL
\t\t\tAND EXISTS (SELECT * FROM [dbo].[tMPVersion] V WHERE V.[idMPVersion] = A.[flVersion])
\t\t\tAND NOT EXISTS (SELECT * FROM [dbo].[tMPVersion_MPAuftrag] X
\t\t\t\tWHERE X.[flMPVersion] = A.[flVersion] AND X.[flMPAuftrag] = A.[idMPAuftrag])'
""",
        drop_index('tMPAuftrag', 'IDX_TMPAUFTRAG_FL_ALL'),
        create_index('tMPAuftrag', 'IDX_TMPAUFTRAG_FL_ALL',
                     ['idMPAuftrag', 'flAuftrag', 'flAuftragBasis', 'flAuftragsart', 'flAuftragsgruppe',
                      'flMandant'], unique=True, guarded=False),
        """
IF EXISTS (SELECT * FROM dbo.syscolumns WHERE id = OBJECT_ID(N'[dbo].[tMPAuftrag]') AND name = N'flVersion')
\tALTER TABLE [dbo].[tMPAuftrag] DROP COLUMN [flVersion]
"""])

    s.change('#51455 Mitarbeiterplanung: Start- und Fertigstellungstermine übernehmen', 'SFi, 22.01.2019, DVD 19.2 Build 1', ["""
UPDATE MP
SET MP.dtStart = A.dtStarttermin,
\tMP.dtFertigstellung = A.ddPlanFertigAm
FROM dbo.tAuftragMitPlanung MP
\tINNER JOIN dbo.tauftrag A ON MP.flAuftrag = A.idAuftrag
WHERE MP.dtStart IS NULL
\tOR YEAR(MP.dtStart) < 1990
""", """
UPDATE MZ
SET MZ.dtStart = MA.dtStarttermin,
\tMZ.dtFertigstellung = MA.dtPlanFertigAm
FROM dbo.tMPMitZeitAuftrag MZ
\tINNER JOIN dbo.tMPAuftrag MA ON MA.idMPAuftrag = MZ.flMPAuftrag
WHERE MZ.dtStart IS NULL
\tOR YEAR(MZ.dtStart) < 1990
"""])

    s.change('#50120 ELSTER-Vollmachtsdatenbank: Organisation und Vollmacht', 'TMü, 23.01.2019, DVD 19.2 Build 1', [
        add_column_sys_columns('tElsterBRM', 'dlOrganisationId', '[int] NULL'),
        add_column_sys_columns('tElsterBRM', 'dlAuthorisationId', '[int] NULL'),
        drop_view('Xem_System_ElsterVVWBasis'),
        elster_basis_view(),
        drop_view('Xem_System_ElsterVVWListe'),
        elster_list_view()])

    s.change('#51501 Mitarbeiterplanung: Ansicht zurücksetzen (V19.2)', 'SFi, 24.01.2019, DVD 19.2 Build 1', [
        staff_planning_reset('V19.2')])

    s.change('#50333 Gewinnverteilung und Aufteilung nach Handels- und Steuerbilanz', 'AGr, 25.01.2019, DVD 19.2 Build 1', [
        add_column_syscolumns('tGewinnverteilung', 'Rechnungslegung',
                              'SMALLINT NOT NULL CONSTRAINT [tGewinnverteilung_Rechnungslegung_default] DEFAULT ((1))'),
        drop_index('tGewinnverteilung', 'IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_'),
        create_index('tGewinnverteilung', 'IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_RECHNUNGSLEGUNG',
                     ['flGestId', 'flWjId', 'dlAktenJahr', 'dlEka', 'flAuftRId', 'Rechnungslegung'], unique=True),
        add_column_syscolumns('tAufteilung', 'Rechnungslegung',
                              'SMALLINT NOT NULL CONSTRAINT [tAufteilung_Rechnungslegung_default] DEFAULT ((1))'),
        drop_index('tAufteilung', 'IDX_UNIQUE_TAUFTEILUNG__FLAUFTR_DLNR'),
        create_index('tAufteilung', 'IDX_UNIQUE_TAUFTEILUNG__FLAUFTR_DLNR_RECHNUNGSLEGUNG',
                     ['flAuftR', 'dlNr', 'Rechnungslegung'], unique=True)])
    return s


# --------------------------------------------------------------------------------------------
# Build 2
# --------------------------------------------------------------------------------------------

GV_AUFTEILUNG_PERSIST = """
CREATE PROCEDURE [dbo].[GvAufteilung_Persist]
\t@idAuftR INT,
\t@bez NVARCHAR(255),
\t@art INT,
\t@funktion INT,
\t@nr INT,
\t@mitBu SMALLINT,
\t@aufwand SMALLINT,
\t@abschnitt INT,
\t@sum INT,
\t@vonJahr INT,
\t@bisJahr INT,
\t@rechnungslegung SMALLINT
AS
BEGIN
\tSET NOCOUNT ON

\tDECLARE @idAuft INT

\tSELECT @idAuft = idAuft
\tFROM dbo.tAufteilung
\tWHERE flAuftR = @idAuftR
\t\tAND dlNr = @nr
\t\tAND Rechnungslegung = @rechnungslegung

\tIF ISNULL(@idAuft, 0) = 0
\tBEGIN
\t\t-- neue Aufteilung, Id aus tLookup
\t\tSELECT @idAuft = ID + 1 FROM dbo.tLookup WHERE dcTable = N'tAufteilung'

\t\tINSERT INTO dbo.tAufteilung (idAuft, flAuftR, dcBezeichnung, dlArt, dlFunktion, dlNr, dbBuchung,
\t\t\tdbAufwand, dlAbschnitt, dlSummKennz, dlAbAktenjahr, dlBisAktenjahr, Rechnungslegung)
\t\tVALUES (@idAuft, @idAuftR, @bez, @art, @funktion, @nr, @mitBu,
\t\t\t@aufwand, @abschnitt, @sum, @vonJahr, @bisJahr, @rechnungslegung)

\t\tUPDATE dbo.tLookup SET ID = @idAuft WHERE dcTable = N'tAufteilung'
\tEND
\tELSE
\tBEGIN
\t\tUPDATE dbo.tAufteilung
\t\tSET flAuftR = @idAuftR,
\t\t\tdcBezeichnung = @bez,
\t\t\tdlArt = @art,
\t\t\tdlFunktion = @funktion,
\t\t\tdlNr = @nr,
\t\t\tdbBuchung = @mitBu,
\t\t\tdbAufwand = @aufwand,
\t\t\tdlAbschnitt = @abschnitt,
\t\t\tdlSummKennz = @sum,
\t\t\tdlAbAktenjahr = @vonJahr,
\t\t\tdlBisAktenjahr = @bisJahr
\t\tWHERE idAuft = @idAuft
\tEND
END
"""


def gv_auftbuchung_persist(second_form):
    params = ['@idAuftR INT', '@nr INT', '@rechnungslegung SMALLINT']
    if second_form:
        params.append('@abJahrAlt INT')
    params += ['@krKennz SMALLINT', '@vollSoll FLOAT', '@vollHaben FLOAT', '@teilSoll FLOAT',
               '@teilHaben FLOAT', '@vollHabenAufw FLOAT', '@teilHabenAufw FLOAT']
    if second_form:
        params += ['@abJahrNeu INT', '@bisJahrNeu INT']
    plist = ',\n'.join('\t' + p for p in params)
    find_extra = '\n\t\tAND dlAbAktenjahr = @abJahrAlt' if second_form else ''
    ins_cols = 'idAuftBu, flAuftId, flKrId, dzKtoVollSoll, dzKtoVollHaben, dzKtoTeilSoll, dzKtoTeilHaben,\n\t\t\tdzKtoVollHabenAufwand, dzKtoTeilHabenAufwand'
    ins_vals = '@idAuftBu, @idAuft, @idKr, @vollSoll, @vollHaben, @teilSoll, @teilHaben,\n\t\t\t@vollHabenAufw, @teilHabenAufw'
    upd_extra = ''
    if second_form:
        ins_cols += ', dlAbAktenjahr, dlBisAktenjahr'
        ins_vals += ', @abJahrNeu, @bisJahrNeu'
        upd_extra = ',\n\t\t\tdlAbAktenjahr = @abJahrNeu,\n\t\t\tdlBisAktenjahr = @bisJahrNeu'
    return f"""
CREATE PROCEDURE [dbo].[GvAuftBuchung_Persist]
{plist}
AS
BEGIN
\tSET NOCOUNT ON

\tDECLARE @idKr INT
\tDECLARE @idAuft INT
\tDECLARE @idAuftBu INT

\tSELECT @idKr = Kr_Id FROM dbo.Kontenrahmen WHERE Kr_Typ = 1 AND Kr_Kennzeichen = @krKennz

\tSELECT @idAuft = idAuft
\tFROM dbo.tAufteilung
\tWHERE flAuftR = @idAuftR
\t\tAND dlNr = @nr
\t\tAND Rechnungslegung = @rechnungslegung

\t-- ohne Aufteilung (oder ohne Kontenrahmen) nichts zu tun
\tIF ISNULL(@idAuft, 0) = 0 OR @idKr IS NULL
\t\tRETURN

\tSELECT @idAuftBu = idAuftBu
\tFROM dbo.tAuftBuchungen
\tWHERE flAuftId = @idAuft
\t\tAND flKrId = @idKr{find_extra}

\tIF ISNULL(@idAuftBu, 0) = 0
\tBEGIN
\t\tSELECT @idAuftBu = ID + 1 FROM dbo.tLookup WHERE dcTable = N'tAuftBuchungen'

\t\tINSERT INTO dbo.tAuftBuchungen ({ins_cols})
\t\tVALUES ({ins_vals})

\t\tUPDATE dbo.tLookup SET ID = @idAuftBu WHERE dcTable = N'tAuftBuchungen'
\tEND
\tELSE
\tBEGIN
\t\tUPDATE dbo.tAuftBuchungen
\t\tSET dzKtoVollSoll = @vollSoll,
\t\t\tdzKtoVollHaben = @vollHaben,
\t\t\tdzKtoTeilSoll = @teilSoll,
\t\t\tdzKtoTeilHaben = @teilHaben,
\t\t\tdzKtoVollHabenAufwand = @vollHabenAufw,
\t\t\tdzKtoTeilHabenAufwand = @teilHabenAufw{upd_extra}
\t\tWHERE idAuftBu = @idAuftBu
\tEND
END
"""


GV_AUFTBUCHUNG_CLEARSTD = """
CREATE PROCEDURE [dbo].[GvAuftBuchung_ClearStd]
\t@idAuftR INT,
\t@nr INT,
\t@rechnungslegung SMALLINT,
\t@krKennz SMALLINT
AS
BEGIN
\tSET NOCOUNT ON

\tDECLARE @idKr INT
\tDECLARE @idAuft INT

\tSELECT @idKr = Kr_Id FROM dbo.Kontenrahmen WHERE Kr_Typ = 1 AND Kr_Kennzeichen = @krKennz

\tSELECT @idAuft = idAuft
\tFROM dbo.tAufteilung
\tWHERE flAuftR = @idAuftR
\t\tAND dlNr = @nr
\t\tAND Rechnungslegung = @rechnungslegung

\tIF ISNULL(@idAuft, 0) <> 0
\t\tDELETE FROM dbo.tAuftBuchungen
\t\tWHERE flAuftId = @idAuft
\t\t\tAND flKrId = @idKr
END
"""


def enachricht_table():
    cols = [
        '[Id] [int] IDENTITY(1,1) NOT NULL',
        '[AngelegtAm] [datetime] NOT NULL',
        '[ElsterStatus] [int] NOT NULL',
        '[idElsterAuftrag] [int] NULL',
        '[idHauptansprechpartner] [int] NULL',
        '[idKanzlei] [int] NOT NULL',
        '[idMandant] [int] NOT NULL',
        '[idMitarbeiter] [int] NULL',
        '[ZuBenutzenderAdressTyp] [int] NULL',
        '[NachrichtenStatus] [int] NOT NULL',
        '[Notiz] nvarchar(max) NULL',
        '[Steuernummer] nvarchar(max) NULL',
        '[FinanzamtNr] nvarchar(max) NULL',
        '[Typ] [int] NOT NULL',
        '[Begruendung] nvarchar(max) NULL',
        '[Jahr] [int] NULL',
        '[FristBis] [datetime] NULL',
        '[Begruendung1] nvarchar(max) NULL',
        '[NachrichtenBetreff] nvarchar(max) NULL',
        '[NachrichtenText] nvarchar(max) NULL',
        '[Discriminator] [nvarchar](128) NOT NULL',
    ]
    body = ',\n'.join('\t\t' + c for c in cols)
    return f"""
IF NOT EXISTS ({table_exists('eNachricht')})
BEGIN
\tCREATE TABLE [dbo].[eNachricht](
{body},
\t\tCONSTRAINT [PK_dbo.eNachricht] PRIMARY KEY CLUSTERED ([Id] ASC)
\t\t\tWITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, IGNORE_DUP_KEY = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]
\t) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]
END
"""


def child_table(table, cols, fk):
    body = ',\n'.join('\t\t' + c for c in cols)
    # TEXTIMAGE_ON only where the table has a large-value column (SQL Server error 1709 else).
    textimage = ' TEXTIMAGE_ON [PRIMARY]' if any('(max)' in c for c in cols) else ''
    return f"""
IF NOT EXISTS ({table_exists(table)})
BEGIN
\tCREATE TABLE [dbo].[{table}](
{body},
\t\tCONSTRAINT [PK_dbo.{table}] PRIMARY KEY CLUSTERED ([Id] ASC)
\t\t\tWITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, IGNORE_DUP_KEY = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]
\t) ON [PRIMARY]{textimage}

\t-- ADD CONSTRAINT prüft neue Constraints ohne Angabe WITH CHECK
\tALTER TABLE [dbo].[{table}] ADD CONSTRAINT [{fk}] FOREIGN KEY ([Nachricht_Id])
\t\tREFERENCES [dbo].[eNachricht] ([Id]) ON DELETE CASCADE
END
"""


def check_constraint(table, fk):
    return f"ALTER TABLE [dbo].[{table}] CHECK CONSTRAINT [{fk}]"


def build2():
    s = Script('DBU190202', 2, 16)
    who = 'AGr, 11.02.2019, DVD 19.2 Build 2'
    s.change('#51620 Gebührenverordnung: Angelegenheiten in Aufträgen erfassbar', 'SFi, 05.02.2019, DVD 19.2 Build 2', ["""
UPDATE dbo.Angelegenheit_GebVO
SET AGV_AufErfassbar = ISNULL(AGV_AufErfassbar, 0) | 24
"""])
    s.change('#51633 Dokumentvorlage der Applikation 115 entfernen', 'SFi, 05.02.2019, DVD 19.2 Build 2', ["""
UPDATE dbo.Dokumentvorlagen
SET dbDeleted = -1
WHERE App_Id = 115
\tAND DokV_Key = 1
"""])
    fk_verweis = 'FK_dbo.eNachrichtDokumentVerweis_dbo.eNachricht_Nachricht_Id'
    fk_special = 'FK_dbo.eNachrichtenSpecialDetail_dbo.eNachricht_Nachricht_Id'
    s.change('#50412 eNachrichten: Tabellen', 'TMü, 06.02.2019, DVD 19.2 Build 2', [
        enachricht_table(),
        child_table('eNachrichtDokumentVerweis',
                    ['[Id] [int] IDENTITY(1,1) NOT NULL', '[Name] nvarchar(max) NULL',
                     '[Type] nvarchar(max) NULL', '[Link] nvarchar(max) NULL',
                     '[Nachricht_Id] [int] NULL'], fk_verweis),
        check_constraint('eNachrichtDokumentVerweis', fk_verweis),
        child_table('eNachrichtenSpecialDetail',
                    ['[Id] [int] IDENTITY(1,1) NOT NULL', '[Steuerart] [int] NULL', '[Jahr] [int] NULL',
                     '[Quartal] [int] NULL', '[Steuerart1] [int] NULL',
                     '[Discriminator] [nvarchar](128) NOT NULL', '[Nachricht_Id] [int] NULL'], fk_special),
        check_constraint('eNachrichtenSpecialDetail', fk_special)])

    s.change('#50333 Gewinnverteilung: Aufteilungen und Buchungen je Rechnungslegung', who, [
        drop_procedure('GvAufteilung_Persist'),
        GV_AUFTEILUNG_PERSIST,
        drop_procedure('GvAuftBuchung_Persist'),
        gv_auftbuchung_persist(False),
        aufteilung('Gewinn/Verlust (handelsrechtlich)', 1, 1, 100, 100, 1, 0, 9999, 0),
        '\n'.join(book1(100, 0, c, table_a(100, c)) for c in CHARTS),
        '\n'.join(book1(100, 1, c, table_a(100, c, partner=9780)) for c in CHARTS),
        GUARD_460 + '\n\t' + aufteilung('Variables an Fremdkapital', 2, 2, 1003, 400, 0, 2016, 9999, 1),
        GUARD_460 + '\nBEGIN\n' + '\n'.join('\t' + book1(1003, 1, c, table_b(c, 9840)) for c in CHARTS) + '\nEND'])
    return s


# --------------------------------------------------------------------------------------------
# Build 3
# --------------------------------------------------------------------------------------------

UNTERLAGE_PROPS = [
    ('sMatchcode', 8, 'Steuern', ''),
    ('lDocType', 3, 7, 0),
    ('bPosteingang', 11, -1, 0),
    ('lErstellerTypEingang', 3, 4, 0),
    ('lAbsendertyp', 3, 4, 0),
    ('bPostausgang', 11, 0, 0),
    ('lErstellerTypAusgang', 3, 0, 0),
    ('lEmpfaengertyp1', 3, 0, 0),
    ('lEmpfaengertyp2', 3, 0, 0),
    ('lAbweichenderNameID', 3, 2, 1),
    ('sAbweichenderName', 8, '', ''),
    ('lPostausgangBeimDrucken', 3, 0, 0),
    ('lFristtypEingang', 3, 1, 1),
    ('lFristtypAusgang', 3, 1, 1),
    ('lVersandartEingang', 3, 11, 1),
    ('lVersandartAusgang', 3, 1, 1),
    ('sPropShowOnStart', 11, 0, 0),
]

UNTERLAGE_COLUMNS = [
    ('DokV_Id', '@newid'), ('Reg_Id', '7198'), ('App_Id', '1060'), ('DokV_Original', '0'),
    ('DokV_Titel', "N'Unterlage'"), ('DokV_Key', '-1'), ('DokV_ResID', '117'),
    ('DokV_Einmalig', '-1'), ('DokV_InArbeit', '0'), ('DokV_Aktenbereich', '2'),
    ('DokV_Druckbar', '-1'), ('DokV_PropShowOnStart', '0'), ('DokV_DocProperties', '0'),
    ('DokV_DocPropTabCaptions', 'NULL'), ('DokV_DocPrntOpt', '0'), ('DokV_DocPrntOptTabCs', 'NULL'),
    ('DokV_Properties', '0'), ('DokV_PropTabCaptions', 'NULL'), ('DokV_PropString', '@propString'),
    ('DokV_PrntOpt', '0'), ('DokV_PrntOptTabCs', 'NULL'), ('DokV_PrntOptText', 'NULL'),
    ('DokV_PrntOptGenText', 'NULL'), ('DokV_Bilanzbericht', '0'), ('DokV_PrntCaps', 'NULL'),
    ('DokV_PrntDlgInfo', 'NULL'), ('dlDvAktenversion', '2'), ('diAEDokumentstufe', '0'),
    ('dlDvAuslagern', '0'), ('diCreateNodeOnImport', '-1'), ('dlDokVListeFunctions', '0'),
    ('flChangedBy', 'NULL'), ('ddChanged', 'NULL'), ('diInheritPropsJahresakte', '2'),
    ('flZustKanzlei', 'NULL'), ('dbNoCboZustKanzlei', '-1'), ('flParentRegDauerakte', 'NULL'),
    ('flParentRegJahresakte', '42'), ('dlNotifyOnAction', 'NULL'), ('dbDeleted', '0'),
    ('diDokTyp', '7'), ('dbPosteingang', '-1'), ('dbPostausgang', '0'), ('dcMatchcode', 'NULL'),
    ('dbIntern', '0'), ('dlFeatures', '0'), ('dlAPIContainer', '0'), ('dcDvDatenserver', 'NULL'),
    ('dbDefault', '0'), ('dcGUID', 'NULL'), ('ResxKeyImage', 'NULL'), ('ResxKeyTitle', 'NULL'),
    ('ResxNameImage', 'NULL'), ('ResxNameTitle', 'NULL'),
]


def unterlage_insert():
    names = [c for c, _ in UNTERLAGE_COLUMNS]
    values = [v for _, v in UNTERLAGE_COLUMNS]

    def rows(items):
        out, line = [], []
        for i, it in enumerate(items):
            line.append(it)
            if len(line) == 6 or i == len(items) - 1:
                out.append('\t\t' + ', '.join(line))
                line = []
        return ',\n'.join(out)

    return f"""
DECLARE @newid INT
DECLARE @propString NVARCHAR(MAX)

SET @propString = {propcol(UNTERLAGE_PROPS)}

EXEC dbo.spQuor_get_id 'Dokumentvorlagen', @newid OUTPUT, 1

INSERT INTO dbo.Dokumentvorlagen (
{rows(names)})
VALUES (
{rows(values)})
"""


def build3():
    s = Script('DBU190203', 3, 11)
    who = 'SFi, 04.03.2019, DVD 19.2 Build 3'
    s.change('#51788 Mitarbeiterplanung: Indizes', who, [
        drop_index('tAuftragMitPlanung', 'IDX_TAUFTRAGMITPLANUNG_FLAUFTRAG'),
        create_index('tAuftragMitPlanung', 'IDX_TAUFTRAGMITPLANUNG_FLAUFTRAG', ['flAuftrag'], include=['dtStart']),
        drop_index('tAuftragMitPlanung', 'IDX_TAUFTRAGMITPLANUNG_FLMITARBEITER'),
        create_index('tAuftragMitPlanung', 'IDX_TAUFTRAGMITPLANUNG_FLMITARBEITER', ['flMitarbeiter'],
                     include=['flAuftrag', 'dtStart']),
        drop_index('tMPVersion_MPAuftrag', 'IDX_TMPVERSION_MPAUFTRAG_FLMPVERSION'),
        create_index('tMPVersion_MPAuftrag', 'IDX_TMPVERSION_MPAUFTRAG_FLMPVERSION', ['flMPVersion'],
                     include=['flMPAuftrag'])])
    s.change('#51790 Mitarbeiterplanung: inaktive Planversionen bereinigen', who, ["""
DELETE FROM dbo.tMPVersion
WHERE AktiveVersion = 0
""", """
DELETE MA
FROM dbo.tMPAuftrag MA
WHERE NOT EXISTS (SELECT * FROM dbo.tMPVersion_MPAuftrag VM WHERE VM.flMPAuftrag = MA.idMPAuftrag)
""", """
UPDATE dbo.tMPVersion
SET Planversion = 1
"""])
    s.change('#51802 Posteingang: Dokumentvorlage Unterlage (Steuern)', 'RWo, 06.03.2019, DVD 19.2 Build 3', [
        unterlage_insert()])
    s.change('#51790 Mitarbeiterplanung: Zeiten ohne Planauftrag entfernen', who, ["""
DELETE FROM dbo.tMPMitZeitAuftrag
WHERE flMPAuftrag IS NULL
"""])
    return s


# --------------------------------------------------------------------------------------------
# Build 4
# --------------------------------------------------------------------------------------------

RL_DESCRIPTION = 'Aufteilung für Handels- (0)/ Steuerbilanz (1)'


def build4():
    s = Script('DBU190204', 4, 18)
    who = 'AGr, 18.03.2019, DVD 19.2 Build 4'
    idx_a_old = 'IDX_UNIQUE_TAUFTEILUNG__FLAUFTR_DLNR'
    idx_a_new = 'IDX_UNIQUE_TAUFTEILUNG__FLAUFTR_DLNR_RECHNUNGSLEGUNG'
    idx_g_old = 'IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_'
    idx_g_new = 'IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_RECHNUNGSLEGUNG'
    stmts = []
    for c in ('flAuftR', 'dlNr'):
        stmts.append(f"EXEC dbo.SYSp_MetaIndex_Delete N'tAufteilung', N'{c}', N'{idx_a_old}'")
    stmts.append(f"EXEC dbo.SYSp_MetaColumn_Persist N'tAufteilung', N'Rechnungslegung', N'{RL_DESCRIPTION}', 0, 0")
    for order, c in enumerate(('flAuftR', 'dlNr', 'Rechnungslegung'), 1):
        stmts.append(f"EXEC dbo.SYSp_MetaIndex_Persist N'tAufteilung', N'{c}', N'{idx_a_new}', 0, {order}, 3, N'Eindeutigkeit'")
    for c in ('flGestId', 'flWjId', 'dlAktenjahr', 'dlEka', 'flAuftRId'):
        stmts.append(f"EXEC dbo.SYSp_MetaIndex_Delete N'tGewinnverteilung', N'{c}', N'{idx_g_old}'")
    stmts.append(f"EXEC dbo.SYSp_MetaColumn_Persist N'tGewinnverteilung', N'Rechnungslegung', N'{RL_DESCRIPTION}', 0, 0")
    for order, c in enumerate(('flGestId', 'flWjId', 'dlAktenjahr', 'dlEka', 'Rechnungslegung'), 1):
        stmts.append(f"EXEC dbo.SYSp_MetaIndex_Persist N'tGewinnverteilung', N'{c}', N'{idx_g_new}', 0, {order}, 3, N'Eindeutigkeit'")
    s.change('#50333 Systemkatalog: Spalte und Indizes Rechnungslegung', who, stmts)
    s.change('#51955 Mitarbeiterplanung: Ansicht zurücksetzen (V19.24)', 'SFi, 19.03.2019, DVD 19.2 Build 4', [
        staff_planning_reset('V19.24')])
    return s


# --------------------------------------------------------------------------------------------
# Build 6
# --------------------------------------------------------------------------------------------

COMMERCIAL_REMUNERATIONS = [
    (410, 'Tätigkeitsvergütungen (auf gesellschaftsrechtlicher Grundlage)'),
    (421, 'Tantiemen (auf gesellschaftsrechtlicher Grundlage)'),
    (430, 'Darlehensverzinsungen (auf gesellschaftsrechtlicher Grundlage)'),
    (440, 'Gebrauchsüberlassungen (auf gesellschaftsrechtlicher Grundlage)'),
    (450, 'Sonstige Vergütungen (auf gesellschaftsrechtlicher Grundlage)'),
]
TAX_AUFTEILUNGEN = [100, 102, 321, 322, 323, 324, 325, 400, 421, 430, 440, 450]


def build6():
    s = Script('DBU190206', 6, 40)
    who = 'AGr, 15.04.2019, DVD 19.2 Build 6'
    s.change('#52101 Gewinnverteilung: Buchungen je Aktenjahr', who, [
        add_column_syscolumns('tAuftBuchungen', 'dlAbAktenjahr',
                              'INT NOT NULL CONSTRAINT [tAuftBuchungen_dlAbAktenjahr_default] DEFAULT ((0))'),
        add_column_syscolumns('tAuftBuchungen', 'dlBisAktenjahr',
                              'INT NOT NULL CONSTRAINT [tAuftBuchungen_dlBisAktenjahr_default] DEFAULT ((9999))'),
        drop_procedure('GvAuftBuchung_Persist'),
        gv_auftbuchung_persist(True),
        drop_procedure('GvAuftBuchung_ClearStd'),
        GV_AUFTBUCHUNG_CLEARSTD])

    stmts = []
    stmts.append('\n'.join([
        aufteilung('Gewinn/Verlust (handelsrechtlich)', 1, 1, 100, 100, 1, 2018, 9999, 0),
        clear3(100, 0)] + [book2(100, 0, 0, c, table_a(100, c), 2018, 9999) for c in CHARTS]))
    stmts.append('\n'.join(aufteilung(bez, 1, 3, nr, 400, 1, 2018, 9999, 0)
                           for nr, bez in COMMERCIAL_REMUNERATIONS))
    for nr, _ in COMMERCIAL_REMUNERATIONS:
        stmts.append('\n'.join([clear3(nr, 0)] +
                               [book2(nr, 0, 2018, c, table_a(nr, c), 2018, 9999) for c in CHARTS]))
    s.change('#52102 Gewinnverteilung: handelsrechtliche Aufteilungen ab 2018', who, stmts)

    stmts = [
        GUARD_460 + '\n\t' + aufteilung('Variables an Fremdkapital', 2, 2, 1003, 400, 0, 2018, 9999, 1),
        """
UPDATE dbo.tAufteilung
SET dlNr = 460
WHERE flAuftR = 1
\tAND Rechnungslegung = 1
\tAND dlNr = 1003
\tAND NOT EXISTS (SELECT * FROM dbo.tAufteilung T460 WHERE T460.flAuftR = 1 AND T460.Rechnungslegung = 1 AND T460.dlNr = 460)
""",
        '\n'.join([clear3(460, 1)] + [book2(460, 1, 0, c, table_b(c, 9141), 2018, 9999) for c in CHARTS]),
    ]
    for nr in TAX_AUFTEILUNGEN:
        von = 2016 if 321 <= nr <= 325 else 0
        stmts.append(clear3(nr, 1))
        stmts.append('\n'.join(
            [book2(nr, 1, 0, c, table_a(nr, c), von, 2017) for c in CHARTS] +
            [book2(nr, 1, 2018, c, table_a(nr, c, partner=9142), 2018, 9999) for c in CHARTS]))
    s.change('#52103 Gewinnverteilung: steuerrechtliche Aufteilungen bis 2017 und ab 2018', who, stmts)
    return s


# --------------------------------------------------------------------------------------------
# Build 21
# --------------------------------------------------------------------------------------------

FILTER_TAIL = '+Alle Active Reports Vorlagen (*.rpx)+*.rpx'
BILLING_FILTER = '|'.join(d + '+' + p + FILTER_TAIL for d, p in [
    ('Active Reports Vorlagen Rechnungdetails (gewerbl.)(BillingListGew.rpx)', 'BillingListGew*.rpx'),
    ('Active Reports Vorlagen Rechnungdetails (privat)(BillingListPriv.rpx)', 'BillingListPriv*.rpx'),
    ('Active Reports Vorlagen Rechnungdetails (Zedez)(BillingListZedez.rpx)', 'BillingListZedez*.rpx'),
    ('Active Reports Vorlagen Rechnungdetail (BillingDetail*.rpx)', 'BillingDetail*.rpx'),
])
BILLING_PROPS = [
    ('bInheritProperties', 11, -1, -1),
    ('sOutSecName', 8, 'BillingListGew|BillingListPriv|BillingListZedez|BillingDetail', ''),
    ('lOutSecAttr', 8, '0|0|0|0', ''),
    ('lOutSecType', 8, '0|0|0|0', ''),
    ('sOutSecFileFilter', 8, BILLING_FILTER, ''),
    ('sOutSecFileName', 8, 'BillingListGew.rpx|BillingListPriv.rpx|BillingListZedez.rpx|BillingDetail.rpx', ''),
    ('sOutSecFilePath', 8, '|||', ''),
]


def build21():
    s = Script('DBU190221', 21, 21)
    who = 'AGr, 09.09.2019, DVD 19.2 Build 21'
    stmts = [book2(460, 1, 2018, 30, table_b(30, 9301), 2018, 9999)]
    for nr in TAX_AUFTEILUNGEN:
        stmts.append(book2(nr, 1, 2018, 30, table_a(nr, 30, partner=9302), 2018, 9999))
    s.change('#53310 Gewinnverteilung: Kontenrahmen 30 ab 2018', who, stmts)

    s.change('#53122 Portal: Erinnerungen für Sachbearbeiter', 'TMü, 10.09.2019, DVD 19.2 Build 21', [f"""
IF NOT EXISTS ({table_exists('tClerk_ReminderPortalMsg')})
BEGIN
\tCREATE TABLE [dbo].[tClerk_ReminderPortalMsg](
\t\t[ClerkID] [int] NOT NULL,
\t\t[MsgRemoveDate] [datetime] NOT NULL,
\t\t[MsgGuid] [nvarchar](40) NULL
\t) ON [PRIMARY]
END
"""])

    s.change('#53140 Rechnungsdetails: Druckvorlagen', 'SFi, 11.09.2019, DVD 19.2 Build 21', [f"""
UPDATE dbo.Dokumentvorlagen
SET DokV_PropString = {propcol(BILLING_PROPS)}
WHERE App_Id = 1000028
\tAND DokV_Original = -1
""",
        add_column_syscolumns('adsRechnungsdetail', 'Aktivierung', '[date] NULL'),
        add_column_syscolumns('adsRechnungsdetail', 'Hinweis', 'nvarchar(max) NULL')])

    s.change('#53177 Aufträge: Starttermine ergänzen', 'SFi, 12.09.2019, DVD 19.2 Build 21', ["""
UPDATE A
SET A.dtStarttermin = L.ddErsteLeistung
FROM dbo.tauftrag A
\tINNER JOIN (SELECT flAuftrag, MIN(Lei_Datum) AS ddErsteLeistung
\t\tFROM dbo.Leistung_v4
\t\tWHERE Lei_Datum IS NOT NULL
\t\tGROUP BY flAuftrag) L ON L.flAuftrag = A.idAuftrag
WHERE A.dtStarttermin IS NULL
\tOR YEAR(A.dtStarttermin) < 1980
""", """
UPDATE A
SET A.dtStarttermin = ISNULL(DATEADD(year, 1,
\t(SELECT MIN(L.Lei_Datum)
\t\tFROM dbo.Leistung_v4 L
\t\tWHERE L.flAuftrag = (SELECT TOP 1 V.idAuftrag
\t\t\tFROM dbo.tauftrag V
\t\t\tWHERE V.flMandant = A.flMandant
\t\t\t\tAND V.dlAngelegenheit = A.dlAngelegenheit
\t\t\t\tAND V.diMonat = A.diMonat
\t\t\t\tAND V.dlObjektNr = A.dlObjektNr
\t\t\t\tAND V.diLfdNr = A.diLfdNr
\t\t\t\tAND V.dlJahr = A.dlJahr - 1
\t\t\tORDER BY V.idAuftrag))), A.dtStarttermin)
FROM dbo.tauftrag A
WHERE A.dtStarttermin IS NULL
\tOR YEAR(A.dtStarttermin) < 1980
""", """
UPDATE dbo.tauftrag
SET dtStarttermin = dbo.F_Xem_QuorNET_DateSerial(dlJahr, diMonat, 1)
WHERE (dtStarttermin IS NULL OR YEAR(dtStarttermin) < 1980)
\tAND dlJahr > 1900
\tAND diMonat BETWEEN 1 AND 31
""", """
UPDATE MP
SET MP.dtStart = A.dtStarttermin
FROM dbo.tAuftragMitPlanung MP
\tINNER JOIN dbo.tauftrag A ON A.idAuftrag = MP.flAuftrag
WHERE MP.dtStart IS NULL
\tOR YEAR(MP.dtStart) < 1980
"""])
    return s


# --------------------------------------------------------------------------------------------
# Self-checks (the runner's splitting rules) and output
# --------------------------------------------------------------------------------------------


def is_go_line(line):
    u = line.replace('\t', ' ').replace('\xa0', ' ').strip(' ').upper()
    if not u.startswith('GO'):
        return False
    if u == 'GO':
        return True
    c = u[2]
    return not ('A' <= c <= 'Z' or 'a' <= c <= 'z' or c == '_')


def self_check(script, data):
    text = data.decode('cp1252')
    assert '/*' not in text and '*/' not in text, f'{script.name}: block comment characters'
    assert '\r\n' in text and '\n' not in text.replace('\r\n', ''), f'{script.name}: lone LF'
    assert '\r' not in text.replace('\r\n', ''), f'{script.name}: lone CR'
    gos = 0
    for line in text.split('\r\n'):
        norm = line.replace('\t', ' ')
        u = norm.strip(' ').upper()
        if is_go_line(line):
            assert u == 'GO', f'{script.name}: unexpected separator line {line!r}'
            gos += 1
        if u.startswith('CREATE '):
            kind = norm.split(' ')[1].upper() if len(norm.split(' ')) > 1 else ''
            if kind in ('PROCEDURE', 'FUNCTION', 'VIEW', 'TRIGGER'):
                assert 'DBO' in u, f'{script.name}: owner missing in {line!r}'
    assert gos == script.count == script.expected, \
        f'{script.name}: {gos} separators, {script.count} statements, expected {script.expected}'


def scripts():
    return [(build1(), True), (build2(), True), (build3(), True), (build4(), True),
            (build6(), True), (build21(), False)]


def main(argv):
    check = '--check' in argv
    status = 0
    for script, final_line_end in scripts():
        data = script.data(final_line_end)
        self_check(script, data)
        path = os.path.join(OUT_DIR, script.name + '.sql')
        if check:
            with open(path, 'rb') as f:
                if f.read() != data:
                    print(f'{path}: differs from the generator')
                    status = 1
        else:
            os.makedirs(OUT_DIR, exist_ok=True)
            with open(path, 'wb') as f:
                f.write(data)
            print(f'{path}: {script.count} statements, {len(data)} bytes')
    return status


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
