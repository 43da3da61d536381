----------------------------------------------------------------------------------------------------
--- START <Change + Beschreibung>
--- <Name>, <Datum>, <DVD + Build>
----------------------------------------------------------------------------------------------------
--- BEGIN

--- END
--- GO
----------------------------------------------------------------------------------------------------
--- ENDE <Change + Beschreibung>
--- <Name>, <Datum>, <DVD + Build>
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #51234 Berichtsvorlage KER: Reiter Standorte und Buchungskreise
--- HBe, 14.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------
UPDATE dbo.Dokumentvorlagen
SET DokV_DocPropTabCaptions = N'Dokument|Einstellungen|Ausgabe|Markenschlüssel|Standorte|Buchungskreise',
	DokV_PropTabCaptions = N'Dokument|Einstellungen|Ausgabe|Markenschlüssel|Standorte|Buchungskreise'
WHERE App_Id = 3702
	AND DokV_Key = 1
	AND ISNULL(CAST(DokV_PropTabCaptions AS NVARCHAR(MAX)), N'') NOT LIKE N'%Standorte%'
GO
UPDATE dbo.Applikationen
SET App_Class = N'Corvo.UIInterfaceProxy.Adapter.Accounting.DididoKER'
WHERE App_Id = 3702
	AND ISNULL(App_Class, N'') <> N'Corvo.UIInterfaceProxy.Adapter.Accounting.DididoKER'
GO
----------------------------------------------------------------------------------------------------
--- ENDE #51234 Berichtsvorlage KER: Reiter Standorte und Buchungskreise
--- HBe, 14.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #51302 Scan-Belegarchiv: Tabelle SBA_Verweise
--- MKr, 16.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------
IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'[dbo].[SBA_Verweise]') AND OBJECTPROPERTY(id, N'IsUserTable') = 1)
BEGIN
	CREATE TABLE [dbo].[SBA_Verweise](
		[idClient] [int] NOT NULL,
		[idUser] [int] NOT NULL,
		[oldArchiveKey] [nvarchar](48) NULL,
		[newDocumentKey] [nvarchar](48) NULL,
		[veraltet] [bit] NOT NULL CONSTRAINT [DF_SBA_Verweise_veraltet] DEFAULT ((0))
	) ON [PRIMARY]
END
GO
IF NOT EXISTS (SELECT * FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[SBA_Verweise]')
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 1
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
		WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0 AND c.name IN (N'idClient')) = 1)
CREATE CLUSTERED INDEX [UDIdxClustered_SBAVerweise_idClient] ON [dbo].[SBA_Verweise]
(
	[idClient] ASC
)
WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]
	GO
----------------------------------------------------------------------------------------------------
--- ENDE #51302 Scan-Belegarchiv: Tabelle SBA_Verweise
--- MKr, 16.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #50877 Bescheidprüfung: verfügbare Steuerfälle je Sachgebiet
--- RWo, 17.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------
IF EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[TAX_Bescheid_VerfuegbareSteuerfaelle]') AND type IN (N'P', N'PC'))
	DROP PROCEDURE [dbo].[TAX_Bescheid_VerfuegbareSteuerfaelle]
GO
CREATE PROCEDURE [dbo].[TAX_Bescheid_VerfuegbareSteuerfaelle]
	@Jahr INT,
	@IdMandant INT,
	@Sachgebiet int
AS
BEGIN
	SET NOCOUNT ON

	DECLARE @ZtId INT
	SET @ZtId = dbo.SYS_GibZeitId(@Jahr, @IdMandant)

	SELECT DISTINCT S.DI_Id, S.App_Id, S.DokV_Titel, S.DokV_Key, @Jahr AS Jahr
	FROM
	(
		-- (a) Dokumente zu Steuervorlagen, ohne die Applikationen 118, 108 und 106
		SELECT DI.DI_Id, DV.App_Id, ISNULL(AKS.AS_Text, DV.DokV_Titel) AS DokV_Titel, DV.DokV_Key
		FROM dbo.DokumentInfo DI
			INNER JOIN dbo.Dokumentvorlagen DV ON DV.DokV_Id = DI.DokV_Id
			INNER JOIN dbo.TAX_Template TT ON TT.ID = DV.DokV_Key
			LEFT OUTER JOIN dbo.Aktenstruktur AKS ON AKS.AS_Id = DI.AS_Id
		WHERE DI.Zt_Id = @ZtId
			AND DV.App_Id NOT IN (118, 108, 106)
			AND EXISTS (SELECT * FROM dbo.tRegisterTree RT
				WHERE RT.flRegister = @Sachgebiet
					AND (RT.idRegTree = DV.flParentRegJahresakte OR RT.idRegTree = DV.flParentRegDauerakte))
			AND EXISTS (SELECT * FROM dbo.tIADokvorlagen IA
				INNER JOIN dbo.tInstArt IART ON IART.fiIA = IA.fiIA
				WHERE IA.fiDokV = DV.DokV_Id AND IART.dbIALizenz = -1)

		UNION

		-- (b) Dokumente zu abgelegten Bescheiden des Jahres und Mandanten
		SELECT DI.DI_Id, DV.App_Id, ISNULL(AKS.AS_Text, DV.DokV_Titel) AS DokV_Titel, DV.DokV_Key
		FROM dbo.DokumentInfo DI
			INNER JOIN dbo.Dokumentvorlagen DV ON DV.DokV_Id = DI.DokV_Id
			INNER JOIN dbo.Xem_System_BescheidAblage BA
				ON BA.dlJahr = @Jahr
				AND BA.flMandant = @IdMandant
				AND DV.App_Id = 1000013
				AND ((BA.dlBescheidTyp = 100 AND DV.DokV_Key = 3)
					OR (BA.dlBescheidTyp = 200 AND DV.DokV_Key = 70)
					OR (BA.dlBescheidTyp = 300 AND DV.DokV_Key = 80))
			LEFT OUTER JOIN dbo.Aktenstruktur AKS ON AKS.AS_Id = DI.AS_Id
		WHERE DI.Zt_Id = @ZtId
			AND EXISTS (SELECT * FROM dbo.tRegisterTree RT
				WHERE RT.flRegister = @Sachgebiet
					AND (RT.idRegTree = DV.flParentRegJahresakte OR RT.idRegTree = DV.flParentRegDauerakte))
			AND EXISTS (SELECT * FROM dbo.tIADokvorlagen IA
				INNER JOIN dbo.tInstArt IART ON IART.fiIA = IA.fiIA
				WHERE IA.fiDokV = DV.DokV_Id AND IART.dbIALizenz = -1)

		UNION

		-- (c) Dokumente mit Modelldaten der Applikation 1000015
		SELECT DI.DI_Id, DV.App_Id, ISNULL(AKS.AS_Text, DV.DokV_Titel) AS DokV_Titel, DV.DokV_Key
		FROM dbo.DokumentInfo DI
			INNER JOIN dbo.Dokumentvorlagen DV ON DV.DokV_Id = DI.DokV_Id
			LEFT OUTER JOIN dbo.Aktenstruktur AKS ON AKS.AS_Id = DI.AS_Id
		WHERE DI.Zt_Id = @ZtId
			AND DV.App_Id = 1000015
			AND DV.DokV_Key IN (1, 2, 3, 4, 5, 7, 11, 12)
			AND EXISTS (SELECT * FROM dbo.Xem_TAX_MODELDATA MD WHERE MD.flDocId = DI.DI_Id)
			AND EXISTS (SELECT * FROM dbo.tRegisterTree RT
				WHERE RT.flRegister = @Sachgebiet
					AND (RT.idRegTree = DV.flParentRegJahresakte OR RT.idRegTree = DV.flParentRegDauerakte))
			AND EXISTS (SELECT * FROM dbo.tIADokvorlagen IA
				INNER JOIN dbo.tInstArt IART ON IART.fiIA = IA.fiIA
				WHERE IA.fiDokV = DV.DokV_Id AND IART.dbIALizenz = -1)
	) S
END
GO
----------------------------------------------------------------------------------------------------
--- ENDE #50877 Bescheidprüfung: verfügbare Steuerfälle je Sachgebiet
--- RWo, 17.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #51410 Aufträge ohne Zustand
--- SFi, 18.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------
UPDATE dbo.tauftrag
SET diZustand = 0
WHERE diZustand IS NULL
GO  
----------------------------------------------------------------------------------------------------
--- ENDE #51410 Aufträge ohne Zustand
--- SFi, 18.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #49981 Mitarbeiterplanung: Planversionen je Auftrag
--- SFi, 21.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------
IF EXISTS (SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'[dbo].[tMPMitZeitAufGr]') AND OBJECTPROPERTY(id, N'IsUserTable') = 1)
	DROP TABLE [dbo].[tMPMitZeitAufGr]
	GO
IF EXISTS (SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'[dbo].[tMPMitZeitAufArt]') AND OBJECTPROPERTY(id, N'IsUserTable') = 1)
	DROP TABLE [dbo].[tMPMitZeitAufArt]
GO
IF EXISTS (SELECT * FROM sys.foreign_keys WHERE object_id = OBJECT_ID(N'[dbo].[FK_tMPAuftrag_tMPVersion]') AND parent_object_id = OBJECT_ID(N'[dbo].[tMPAuftrag]'))
	ALTER TABLE [dbo].[tMPAuftrag] DROP CONSTRAINT [FK_tMPAuftrag_tMPVersion]
GO
IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'[dbo].[tMPVersion_MPAuftrag]') AND OBJECTPROPERTY(id, N'IsUserTable') = 1)
BEGIN
	CREATE TABLE [dbo].[tMPVersion_MPAuftrag](
		[flMPVersion] INT NOT NULL,
		[flMPAuftrag] INT NOT NULL,
		CONSTRAINT [FK_tMPVersion_tMPVerion_MPAuftrag] FOREIGN KEY ([flMPVersion])
			REFERENCES [dbo].[tMPVersion] ([idMPVersion]) ON DELETE CASCADE,
		CONSTRAINT [FK_tMPAuftrag_tMPVersion_MPAuftrag] FOREIGN KEY ([flMPAuftrag])
			REFERENCES [dbo].[tMPAuftrag] ([idMPAuftrag]) ON DELETE CASCADE
	)
END
GO
IF EXISTS (SELECT * FROM sys.columns WHERE object_id = OBJECT_ID(N'[dbo].[tMPAuftrag]') AND name = N'flVersion')
	EXEC sp_executesql N'INSERT INTO [dbo].[tMPVersion_MPAuftrag] ([flMPVersion], [flMPAuftrag])
		SELECT A.[flVersion], A.[idMPAuftrag]
		FROM [dbo].[tMPAuftrag] A
		WHERE A.[flVersion] IS NOT NULL
			AND EXISTS (SELECT * FROM [dbo].[tMPVersion] V WHERE V.[idMPVersion] = A.[flVersion])
			AND NOT EXISTS (SELECT * FROM [dbo].[tMPVersion_MPAuftrag] X
				WHERE X.[flMPVersion] = A.[flVersion] AND X.[flMPAuftrag] = A.[idMPAuftrag])'
	GO
IF EXISTS (SELECT * FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[tMPAuftrag]')
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 7
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
		WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0 AND c.name IN (N'idMPAuftrag', N'flAuftrag', N'flAuftragBasis', N'flAuftragsart', N'flAuftragsgruppe', N'flMandant', N'flVersion')) = 7)
	DROP INDEX [IDX_TMPAUFTRAG_FL_ALL] ON [dbo].[tMPAuftrag]
GO
IF NOT EXISTS (SELECT * FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[tMPAuftrag]')
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 6
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
		WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0 AND c.name IN (N'idMPAuftrag', N'flAuftrag', N'flAuftragBasis', N'flAuftragsart', N'flAuftragsgruppe', N'flMandant')) = 6)
CREATE UNIQUE NONCLUSTERED INDEX [IDX_TMPAUFTRAG_FL_ALL] ON [dbo].[tMPAuftrag]
(
	[idMPAuftrag] ASC,
	[flAuftrag] ASC,
	[flAuftragBasis] ASC,
	[flAuftragsart] ASC,
	[flAuftragsgruppe] ASC,
	[flMandant] ASC
)
WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, IGNORE_DUP_KEY = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]
GO  
IF EXISTS (SELECT * FROM dbo.syscolumns WHERE id = OBJECT_ID(N'[dbo].[tMPAuftrag]') AND name = N'flVersion')
	ALTER TABLE [dbo].[tMPAuftrag] DROP COLUMN [flVersion]
GO
----------------------------------------------------------------------------------------------------
--- ENDE #49981 Mitarbeiterplanung: Planversionen je Auftrag
--- SFi, 21.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #51455 Mitarbeiterplanung: Start- und Fertigstellungstermine übernehmen
--- SFi, 22.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------
UPDATE MP
SET MP.dtStart = A.dtStarttermin,
	MP.dtFertigstellung = A.ddPlanFertigAm
FROM dbo.tAuftragMitPlanung MP
	INNER JOIN dbo.tauftrag A ON MP.flAuftrag = A.idAuftrag
WHERE MP.dtStart IS NULL
	OR YEAR(MP.dtStart) < 1990
	GO
UPDATE MZ
SET MZ.dtStart = MA.dtStarttermin,
	MZ.dtFertigstellung = MA.dtPlanFertigAm
FROM dbo.tMPMitZeitAuftrag MZ
	INNER JOIN dbo.tMPAuftrag MA ON MA.idMPAuftrag = MZ.flMPAuftrag
WHERE MZ.dtStart IS NULL
	OR YEAR(MZ.dtStart) < 1990
GO
----------------------------------------------------------------------------------------------------
--- ENDE #51455 Mitarbeiterplanung: Start- und Fertigstellungstermine übernehmen
--- SFi, 22.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #50120 ELSTER-Vollmachtsdatenbank: Organisation und Vollmacht
--- TMü, 23.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------
IF NOT EXISTS (SELECT * FROM sys.columns WHERE object_id = OBJECT_ID(N'[dbo].[tElsterBRM]') AND name = N'dlOrganisationId')
	ALTER TABLE [dbo].[tElsterBRM] ADD [dlOrganisationId] [int] NULL
GO
IF NOT EXISTS (SELECT * FROM sys.columns WHERE object_id = OBJECT_ID(N'[dbo].[tElsterBRM]') AND name = N'dlAuthorisationId')
	ALTER TABLE [dbo].[tElsterBRM] ADD [dlAuthorisationId] [int] NULL
GO
IF EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[Xem_System_ElsterVVWBasis]') AND type = N'V')
	DROP VIEW [dbo].[Xem_System_ElsterVVWBasis]
	GO
CREATE VIEW [dbo].[Xem_System_ElsterVVWBasis]
AS
SELECT
	idElsterBRM,
	flPerson,
	flMitId,
	flPerson2,
	ddBearbeitetAm,
	diAenderungstyp,
	ddAntragsdatum,
	dcAntragsId,
	dcFreiCode,
	ddGueltigBis,
	diArtRecht,
	dcZertiName,
	dlAntragsStatus,
	dmFehlerText,
	dcTicket,
	ddAbruf,
	dlOrganisationId,
	dlAuthorisationId,
	diAuthorisationPersonType,
	[ddAuthorisationGültigVon],
	dlAuthorisationAnnouncementId,
	dmAuthorisationExclusion,
	diAuthorisationTransferStatus,
	ddAuthorisationTransferDate,
	diAuthorisationIsEnforcement,
	diAuthorisationIsTaxAssessment,
	diAuthorisationIsDeletePreviousAuthorisation,
	diAuthorisationIsUnlimitedDataRetrieval,
	diAuthorisationIsSubauthorisation,
	ddAuthorisationSignatureDate,
	dcAuthorisationSignaturePlace,
	dmAuthorisationOverviewTransfer_status_message,
	diAuthorisationOverviewPrefilled_tax_return_status,
	dmAuthorisationOverviewPrefilled_tax_return_status_message,
	ddAuthorisationOverviewChanged,
	diVdbVersion,
	diTransferStatusToVdb,
	ddLastSynchronisationAt,
	diLastSynchronisationBy,
	dlRefMandantNr1,
	dlRefMandantNr2,
	dcAuthorisationOriginalDocumentLocation,
	dcAuthorisationGeneratedDocumentLocation
FROM dbo.tElsterBRM
WHERE diVdbVersion = 1
GO  
IF EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[Xem_System_ElsterVVWListe]') AND type = N'V')
	DROP VIEW [dbo].[Xem_System_ElsterVVWListe]
GO
CREATE VIEW [dbo].[Xem_System_ElsterVVWListe]
AS
SELECT
	E.idElsterBRM,
	B.dlNr,
	B.dsKurzname,
	P.Pl_Bezeichnung,
	P.Pl_Vorname,
	P.Pl_Name,
	P.Pl_Titel,
	Pv4.dcTIN,
	Pv4.Ps_GebDat,
	E.ddBearbeitetAm,
	E.diAenderungstyp,
	E.ddAntragsdatum,
	E.dcAntragsId,
	E.dcFreiCode,
	E.ddGueltigBis,
	E.diArtRecht,
	E.dcZertiName,
	E.dlAntragsStatus,
	E.dmFehlerText,
	E.dcTicket,
	E.ddAbruf,
	E.dlOrganisationId,
	E.dlAuthorisationId,
	E.diAuthorisationPersonType,
	E.[ddAuthorisationGültigVon],
	E.dlAuthorisationAnnouncementId,
	E.dmAuthorisationExclusion,
	E.diAuthorisationTransferStatus,
	E.ddAuthorisationTransferDate,
	E.diAuthorisationIsEnforcement,
	E.diAuthorisationIsTaxAssessment,
	E.diAuthorisationIsDeletePreviousAuthorisation,
	E.diAuthorisationIsUnlimitedDataRetrieval,
	E.diAuthorisationIsSubauthorisation,
	E.ddAuthorisationSignatureDate,
	E.dcAuthorisationSignaturePlace,
	E.dmAuthorisationOverviewTransfer_status_message,
	E.diAuthorisationOverviewPrefilled_tax_return_status,
	E.dmAuthorisationOverviewPrefilled_tax_return_status_message,
	E.ddAuthorisationOverviewChanged,
	E.diVdbVersion,
	E.diTransferStatusToVdb,
	E.ddLastSynchronisationAt,
	E.diLastSynchronisationBy,
	E.dlRefMandantNr1,
	E.dlRefMandantNr2,
	E.dcAuthorisationOriginalDocumentLocation,
	E.dcAuthorisationGeneratedDocumentLocation,
	E.flPerson,
	E.flMitId,
	Pv4_Mitarbeiter.Ps_KurzName,
	E.flPerson2,
	B.dbKanzlei,
	B.flZustMitarb,
	B.ZustMitarbKurzname,
	B.flZustKanzlei
FROM dbo.tElsterBRM E
	INNER JOIN dbo.tTempMandantenBrowser B ON B.idPerson = E.flPerson
	INNER JOIN dbo.Person_v4 Pv4 ON Pv4.Ps_Id = E.flPerson2
	LEFT OUTER JOIN dbo.Person_v4 Pv4_Mitarbeiter ON Pv4_Mitarbeiter.Ps_Id = E.flMitId
	LEFT OUTER JOIN dbo.Mandant_Zeit MZ ON MZ.Zt_Id = B.flPersonalieZeit AND MZ.Ps_Id = E.flPerson2
	LEFT OUTER JOIN dbo.Personalie P ON P.Pl_Id = MZ.Pl_Id
WHERE E.diVdbVersion = 1
	AND E.flPerson = E.flPerson2

UNION

SELECT
	E.idElsterBRM,
	B.dlNr,
	B.dsKurzname,
	P.Pl_Bezeichnung,
	P.Pl_Vorname,
	CASE WHEN ISNULL(P.Pl_Name, N'') = N'' THEN PersonalieB.Pl_Name ELSE P.Pl_Name END AS Pl_Name,
	P.Pl_Titel,
	Pv4.dcTIN,
	Pv4.Ps_GebDat,
	E.ddBearbeitetAm,
	E.diAenderungstyp,
	E.ddAntragsdatum,
	E.dcAntragsId,
	E.dcFreiCode,
	E.ddGueltigBis,
	E.diArtRecht,
	E.dcZertiName,
	E.dlAntragsStatus,
	E.dmFehlerText,
	E.dcTicket,
	E.ddAbruf,
	E.dlOrganisationId,
	E.dlAuthorisationId,
	E.diAuthorisationPersonType,
	E.[ddAuthorisationGültigVon],
	E.dlAuthorisationAnnouncementId,
	E.dmAuthorisationExclusion,
	E.diAuthorisationTransferStatus,
	E.ddAuthorisationTransferDate,
	E.diAuthorisationIsEnforcement,
	E.diAuthorisationIsTaxAssessment,
	E.diAuthorisationIsDeletePreviousAuthorisation,
	E.diAuthorisationIsUnlimitedDataRetrieval,
	E.diAuthorisationIsSubauthorisation,
	E.ddAuthorisationSignatureDate,
	E.dcAuthorisationSignaturePlace,
	E.dmAuthorisationOverviewTransfer_status_message,
	E.diAuthorisationOverviewPrefilled_tax_return_status,
	E.dmAuthorisationOverviewPrefilled_tax_return_status_message,
	E.ddAuthorisationOverviewChanged,
	E.diVdbVersion,
	E.diTransferStatusToVdb,
	E.ddLastSynchronisationAt,
	E.diLastSynchronisationBy,
	E.dlRefMandantNr1,
	E.dlRefMandantNr2,
	E.dcAuthorisationOriginalDocumentLocation,
	E.dcAuthorisationGeneratedDocumentLocation,
	E.flPerson,
	E.flMitId,
	Pv4_Mitarbeiter.Ps_KurzName,
	E.flPerson2,
	B.dbKanzlei,
	B.flZustMitarb,
	B.ZustMitarbKurzname,
	B.flZustKanzlei
FROM dbo.tElsterBRM E
	INNER JOIN dbo.tTempMandantenBrowser B ON B.idPerson = E.flPerson
	INNER JOIN dbo.Person_v4 Pv4 ON Pv4.Ps_Id = E.flPerson2
	LEFT OUTER JOIN dbo.Person_v4 Pv4_Mitarbeiter ON Pv4_Mitarbeiter.Ps_Id = E.flMitId
	LEFT OUTER JOIN dbo.Lap_Zeit LZ ON LZ.Zt_Id = B.flPersonalieZeit AND LZ.Ps_Id = E.flPerson2
	LEFT OUTER JOIN dbo.Personalie P ON P.Pl_Id = LZ.Pl_Id
	LEFT OUTER JOIN dbo.Mandant_Zeit MZB ON MZB.Zt_Id = B.flPersonalieZeit AND MZB.Ps_Id = E.flPerson
	LEFT OUTER JOIN dbo.Personalie PersonalieB ON PersonalieB.Pl_Id = MZB.Pl_Id AND PersonalieB.Ps_Id = E.flPerson
WHERE E.diVdbVersion = 1
	AND E.flPerson <> E.flPerson2
GO
----------------------------------------------------------------------------------------------------
--- ENDE #50120 ELSTER-Vollmachtsdatenbank: Organisation und Vollmacht
--- TMü, 23.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #51501 Mitarbeiterplanung: Ansicht zurücksetzen (V19.2)
--- SFi, 24.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------
-- Der Marker eines späteren Zurücksetzens (V19.24, Build 4) zählt als erledigt.
IF NOT EXISTS (SELECT * FROM dbo.Einstellungen WHERE Ein_Schluessel = N'Ansicht Mitarbeiterplanung' AND Ein_String IN (N'V19.2', N'V19.24'))
BEGIN
	-- Arbeitsbereiche der Mitarbeiterplanung (Applikation 1780) verwerfen
	DELETE W
	FROM dbo.tWorkspaces W
		INNER JOIN dbo.DokumentInfo DI ON DI.DI_Id = W.DI_Id
		INNER JOIN dbo.Dokumentvorlagen DV ON DV.DokV_Id = DI.DokV_Id
	WHERE DV.App_Id = 1780

	DELETE FROM dbo.tWorkspaces WHERE App_Id = 1780

	-- Ansicht nach Index zurücksetzen: VALUE="1" wird VALUE="0"
	UPDATE DI
	SET DI.DI_DocInfo = REPLACE(REPLACE(CAST(DI.DI_DocInfo AS NVARCHAR(MAX)),
			N'<ELEMENT NAME="IndexWerte" VBTYPE="2" VALUE="1"',
			N'<ELEMENT NAME="IndexWerte" VBTYPE="2" VALUE="0"'),
		N'<ELEMENT NAME="IndexWerteMitarbeiter" VBTYPE="2" VALUE="1"',
		N'<ELEMENT NAME="IndexWerteMitarbeiter" VBTYPE="2" VALUE="0"')
	FROM dbo.DokumentInfo DI
		INNER JOIN dbo.Dokumentvorlagen DV ON DV.DokV_Id = DI.DokV_Id
	WHERE DV.App_Id = 1780
		AND DV.DokV_Key = 1
		AND (CAST(DI.DI_DocInfo AS NVARCHAR(MAX)) LIKE N'%"IndexWerte"%'
			OR CAST(DI.DI_DocInfo AS NVARCHAR(MAX)) LIKE N'%"IndexWerteMitarbeiter"%')

	-- Marker setzen
	IF NOT EXISTS (SELECT * FROM dbo.Einstellungen WHERE Ein_Schluessel = N'Ansicht Mitarbeiterplanung')
		EXEC dbo.TMP_Einstellungen_Persist N'Ansicht Mitarbeiterplanung', N'V19.2', 0, 0.0
	ELSE
		UPDATE dbo.Einstellungen
		SET Ein_String = N'V19.2', Ein_Datum = GETDATE()
		WHERE Ein_Schluessel = N'Ansicht Mitarbeiterplanung'
END
	GO
----------------------------------------------------------------------------------------------------
--- ENDE #51501 Mitarbeiterplanung: Ansicht zurücksetzen (V19.2)
--- SFi, 24.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #50333 Gewinnverteilung und Aufteilung nach Handels- und Steuerbilanz
--- AGr, 25.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------
IF NOT EXISTS (SELECT * FROM dbo.syscolumns WHERE id = OBJECT_ID(N'[dbo].[tGewinnverteilung]') AND name = N'Rechnungslegung')
	ALTER TABLE [dbo].[tGewinnverteilung] ADD [Rechnungslegung] SMALLINT NOT NULL CONSTRAINT [tGewinnverteilung_Rechnungslegung_default] DEFAULT ((1))
GO
IF EXISTS (SELECT * FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[tGewinnverteilung]')
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 5
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
		WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0 AND c.name IN (N'flGestId', N'flWjId', N'dlAktenJahr', N'dlEka', N'flAuftRId')) = 5)
	DROP INDEX [IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_] ON [dbo].[tGewinnverteilung]
GO
IF NOT EXISTS (SELECT * FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[tGewinnverteilung]')
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 6
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
		WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0 AND c.name IN (N'flGestId', N'flWjId', N'dlAktenJahr', N'dlEka', N'flAuftRId', N'Rechnungslegung')) = 6)
CREATE UNIQUE NONCLUSTERED INDEX [IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_RECHNUNGSLEGUNG] ON [dbo].[tGewinnverteilung]
(
	[flGestId] ASC,
	[flWjId] ASC,
	[dlAktenJahr] ASC,
	[dlEka] ASC,
	[flAuftRId] ASC,
	[Rechnungslegung] ASC
)
WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, IGNORE_DUP_KEY = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]
GO
IF NOT EXISTS (SELECT * FROM dbo.syscolumns WHERE id = OBJECT_ID(N'[dbo].[tAufteilung]') AND name = N'Rechnungslegung')
	ALTER TABLE [dbo].[tAufteilung] ADD [Rechnungslegung] SMALLINT NOT NULL CONSTRAINT [tAufteilung_Rechnungslegung_default] DEFAULT ((1))
	GO
IF EXISTS (SELECT * FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[tAufteilung]')
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 2
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
		WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0 AND c.name IN (N'flAuftR', N'dlNr')) = 2)
	DROP INDEX [IDX_UNIQUE_TAUFTEILUNG__FLAUFTR_DLNR] ON [dbo].[tAufteilung]
GO
IF NOT EXISTS (SELECT * FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[tAufteilung]')
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 3
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
		WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0 AND c.name IN (N'flAuftR', N'dlNr', N'Rechnungslegung')) = 3)
CREATE UNIQUE NONCLUSTERED INDEX [IDX_UNIQUE_TAUFTEILUNG__FLAUFTR_DLNR_RECHNUNGSLEGUNG] ON [dbo].[tAufteilung]
(
	[flAuftR] ASC,
	[dlNr] ASC,
	[Rechnungslegung] ASC
)
WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, IGNORE_DUP_KEY = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]
GO
----------------------------------------------------------------------------------------------------
--- ENDE #50333 Gewinnverteilung und Aufteilung nach Handels- und Steuerbilanz
--- AGr, 25.01.2019, DVD 19.2 Build 1
----------------------------------------------------------------------------------------------------
