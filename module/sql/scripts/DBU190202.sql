----------------------------------------------------------------------------------------------------
--- START #51620 Gebührenverordnung: Angelegenheiten in Aufträgen erfassbar
--- SFi, 05.02.2019, DVD 19.2 Build 2
----------------------------------------------------------------------------------------------------
UPDATE dbo.Angelegenheit_GebVO
SET AGV_AufErfassbar = ISNULL(AGV_AufErfassbar, 0) | 24
GO
----------------------------------------------------------------------------------------------------
--- ENDE #51620 Gebührenverordnung: Angelegenheiten in Aufträgen erfassbar
--- SFi, 05.02.2019, DVD 19.2 Build 2
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #51633 Dokumentvorlage der Applikation 115 entfernen
--- SFi, 05.02.2019, DVD 19.2 Build 2
----------------------------------------------------------------------------------------------------
UPDATE dbo.Dokumentvorlagen
SET dbDeleted = -1
WHERE App_Id = 115
	AND DokV_Key = 1
GO
----------------------------------------------------------------------------------------------------
--- ENDE #51633 Dokumentvorlage der Applikation 115 entfernen
--- SFi, 05.02.2019, DVD 19.2 Build 2
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #50412 eNachrichten: Tabellen
--- TMü, 06.02.2019, DVD 19.2 Build 2
----------------------------------------------------------------------------------------------------
IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'[dbo].[eNachricht]') AND OBJECTPROPERTY(id, N'IsUserTable') = 1)
BEGIN
	CREATE TABLE [dbo].[eNachricht](
		[Id] [int] IDENTITY(1,1) NOT NULL,
		[AngelegtAm] [datetime] NOT NULL,
		[ElsterStatus] [int] NOT NULL,
		[idElsterAuftrag] [int] NULL,
		[idHauptansprechpartner] [int] NULL,
		[idKanzlei] [int] NOT NULL,
		[idMandant] [int] NOT NULL,
		[idMitarbeiter] [int] NULL,
		[ZuBenutzenderAdressTyp] [int] NULL,
		[NachrichtenStatus] [int] NOT NULL,
		[Notiz] nvarchar(max) NULL,
		[Steuernummer] nvarchar(max) NULL,
		[FinanzamtNr] nvarchar(max) NULL,
		[Typ] [int] NOT NULL,
		[Begruendung] nvarchar(max) NULL,
		[Jahr] [int] NULL,
		[FristBis] [datetime] NULL,
		[Begruendung1] nvarchar(max) NULL,
		[NachrichtenBetreff] nvarchar(max) NULL,
		[NachrichtenText] nvarchar(max) NULL,
		[Discriminator] [nvarchar](128) NOT NULL,
		CONSTRAINT [PK_dbo.eNachricht] PRIMARY KEY CLUSTERED ([Id] ASC)
			WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, IGNORE_DUP_KEY = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]
	) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]
END
GO
IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'[dbo].[eNachrichtDokumentVerweis]') AND OBJECTPROPERTY(id, N'IsUserTable') = 1)
BEGIN
	CREATE TABLE [dbo].[eNachrichtDokumentVerweis](
		[Id] [int] IDENTITY(1,1) NOT NULL,
		[Name] nvarchar(max) NULL,
		[Type] nvarchar(max) NULL,
		[Link] nvarchar(max) NULL,
		[Nachricht_Id] [int] NULL,
		CONSTRAINT [PK_dbo.eNachrichtDokumentVerweis] PRIMARY KEY CLUSTERED ([Id] ASC)
			WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, IGNORE_DUP_KEY = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]
	) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]

	-- ADD CONSTRAINT prüft neue Constraints ohne Angabe WITH CHECK
	ALTER TABLE [dbo].[eNachrichtDokumentVerweis] ADD CONSTRAINT [FK_dbo.eNachrichtDokumentVerweis_dbo.eNachricht_Nachricht_Id] FOREIGN KEY ([Nachricht_Id])
		REFERENCES [dbo].[eNachricht] ([Id]) ON DELETE CASCADE
END
	GO
IF EXISTS (SELECT * FROM sys.foreign_keys WHERE parent_object_id = OBJECT_ID(N'[dbo].[eNachrichtDokumentVerweis]') AND referenced_object_id = OBJECT_ID(N'[dbo].[eNachricht]') AND is_disabled = 1)
	EXEC (N'ALTER TABLE [dbo].[eNachrichtDokumentVerweis] CHECK CONSTRAINT [FK_dbo.eNachrichtDokumentVerweis_dbo.eNachricht_Nachricht_Id]')
GO
IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'[dbo].[eNachrichtenSpecialDetail]') AND OBJECTPROPERTY(id, N'IsUserTable') = 1)
BEGIN
	CREATE TABLE [dbo].[eNachrichtenSpecialDetail](
		[Id] [int] IDENTITY(1,1) NOT NULL,
		[Steuerart] [int] NULL,
		[Jahr] [int] NULL,
		[Quartal] [int] NULL,
		[Steuerart1] [int] NULL,
		[Discriminator] [nvarchar](128) NOT NULL,
		[Nachricht_Id] [int] NULL,
		CONSTRAINT [PK_dbo.eNachrichtenSpecialDetail] PRIMARY KEY CLUSTERED ([Id] ASC)
			WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, IGNORE_DUP_KEY = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]
	) ON [PRIMARY]

	-- ADD CONSTRAINT prüft neue Constraints ohne Angabe WITH CHECK
	ALTER TABLE [dbo].[eNachrichtenSpecialDetail] ADD CONSTRAINT [FK_dbo.eNachrichtenSpecialDetail_dbo.eNachricht_Nachricht_Id] FOREIGN KEY ([Nachricht_Id])
		REFERENCES [dbo].[eNachricht] ([Id]) ON DELETE CASCADE
END
GO
IF EXISTS (SELECT * FROM sys.foreign_keys WHERE parent_object_id = OBJECT_ID(N'[dbo].[eNachrichtenSpecialDetail]') AND referenced_object_id = OBJECT_ID(N'[dbo].[eNachricht]') AND is_disabled = 1)
	EXEC (N'ALTER TABLE [dbo].[eNachrichtenSpecialDetail] CHECK CONSTRAINT [FK_dbo.eNachrichtenSpecialDetail_dbo.eNachricht_Nachricht_Id]')
GO  
----------------------------------------------------------------------------------------------------
--- ENDE #50412 eNachrichten: Tabellen
--- TMü, 06.02.2019, DVD 19.2 Build 2
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #50333 Gewinnverteilung: Aufteilungen und Buchungen je Rechnungslegung
--- AGr, 11.02.2019, DVD 19.2 Build 2
----------------------------------------------------------------------------------------------------
IF EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[GvAufteilung_Persist]') AND type IN (N'P', N'PC'))
	DROP PROCEDURE [dbo].[GvAufteilung_Persist]
	GO
CREATE PROCEDURE [dbo].[GvAufteilung_Persist]
	@idAuftR INT,
	@bez NVARCHAR(255),
	@art INT,
	@funktion INT,
	@nr INT,
	@mitBu SMALLINT,
	@aufwand SMALLINT,
	@abschnitt INT,
	@sum INT,
	@vonJahr INT,
	@bisJahr INT,
	@rechnungslegung SMALLINT
AS
BEGIN
	SET NOCOUNT ON

	DECLARE @idAuft INT

	SELECT @idAuft = idAuft
	FROM dbo.tAufteilung
	WHERE flAuftR = @idAuftR
		AND dlNr = @nr
		AND Rechnungslegung = @rechnungslegung

	IF ISNULL(@idAuft, 0) = 0
	BEGIN
		-- neue Aufteilung, Id aus tLookup
		SELECT @idAuft = ID + 1 FROM dbo.tLookup WHERE dcTable = N'tAufteilung'

		INSERT INTO dbo.tAufteilung (idAuft, flAuftR, dcBezeichnung, dlArt, dlFunktion, dlNr, dbBuchung,
			dbAufwand, dlAbschnitt, dlSummKennz, dlAbAktenjahr, dlBisAktenjahr, Rechnungslegung)
		VALUES (@idAuft, @idAuftR, @bez, @art, @funktion, @nr, @mitBu,
			@aufwand, @abschnitt, @sum, @vonJahr, @bisJahr, @rechnungslegung)

		UPDATE dbo.tLookup SET ID = @idAuft WHERE dcTable = N'tAufteilung'
	END
	ELSE
	BEGIN
		UPDATE dbo.tAufteilung
		SET flAuftR = @idAuftR,
			dcBezeichnung = @bez,
			dlArt = @art,
			dlFunktion = @funktion,
			dlNr = @nr,
			dbBuchung = @mitBu,
			dbAufwand = @aufwand,
			dlAbschnitt = @abschnitt,
			dlSummKennz = @sum,
			dlAbAktenjahr = @vonJahr,
			dlBisAktenjahr = @bisJahr
		WHERE idAuft = @idAuft
	END
END
GO
IF EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[GvAuftBuchung_Persist]') AND type IN (N'P', N'PC'))
	DROP PROCEDURE [dbo].[GvAuftBuchung_Persist]
GO
CREATE PROCEDURE [dbo].[GvAuftBuchung_Persist]
	@idAuftR INT,
	@nr INT,
	@rechnungslegung SMALLINT,
	@krKennz SMALLINT,
	@vollSoll FLOAT,
	@vollHaben FLOAT,
	@teilSoll FLOAT,
	@teilHaben FLOAT,
	@vollHabenAufw FLOAT,
	@teilHabenAufw FLOAT
AS
BEGIN
	SET NOCOUNT ON

	DECLARE @idKr INT
	DECLARE @idAuft INT
	DECLARE @idAuftBu INT

	SELECT @idKr = Kr_Id FROM dbo.Kontenrahmen WHERE Kr_Typ = 1 AND Kr_Kennzeichen = @krKennz

	SELECT @idAuft = idAuft
	FROM dbo.tAufteilung
	WHERE flAuftR = @idAuftR
		AND dlNr = @nr
		AND Rechnungslegung = @rechnungslegung

	-- ohne Aufteilung (oder ohne Kontenrahmen) nichts zu tun
	IF ISNULL(@idAuft, 0) = 0 OR @idKr IS NULL
		RETURN

	SELECT @idAuftBu = idAuftBu
	FROM dbo.tAuftBuchungen
	WHERE flAuftId = @idAuft
		AND flKrId = @idKr

	IF ISNULL(@idAuftBu, 0) = 0
	BEGIN
		SELECT @idAuftBu = ID + 1 FROM dbo.tLookup WHERE dcTable = N'tAuftBuchungen'

		INSERT INTO dbo.tAuftBuchungen (idAuftBu, flAuftId, flKrId, dzKtoVollSoll, dzKtoVollHaben, dzKtoTeilSoll, dzKtoTeilHaben,
			dzKtoVollHabenAufwand, dzKtoTeilHabenAufwand)
		VALUES (@idAuftBu, @idAuft, @idKr, @vollSoll, @vollHaben, @teilSoll, @teilHaben,
			@vollHabenAufw, @teilHabenAufw)

		UPDATE dbo.tLookup SET ID = @idAuftBu WHERE dcTable = N'tAuftBuchungen'
	END
	ELSE
	BEGIN
		UPDATE dbo.tAuftBuchungen
		SET dzKtoVollSoll = @vollSoll,
			dzKtoVollHaben = @vollHaben,
			dzKtoTeilSoll = @teilSoll,
			dzKtoTeilHaben = @teilHaben,
			dzKtoVollHabenAufwand = @vollHabenAufw,
			dzKtoTeilHabenAufwand = @teilHabenAufw
		WHERE idAuftBu = @idAuftBu
	END
END
GO
EXEC dbo.GvAufteilung_Persist 1, N'Gewinn/Verlust (handelsrechtlich)', 1, 1, 100, -1, 0, 100, 1, 0, 9999, 0
	GO
EXEC dbo.GvAuftBuchung_Persist 1, 100, 0, 1, 9690, 9580, 9790, 9520, 9600, 9700
EXEC dbo.GvAuftBuchung_Persist 1, 100, 0, 2, 9690, 9510, 9790, 9570, 9600, 9700
EXEC dbo.GvAuftBuchung_Persist 1, 100, 0, 30, 9690, 9580, 9790, 9520, 9600, 9700
GO
EXEC dbo.GvAuftBuchung_Persist 1, 100, 1, 1, 9690, 9580, 9790, 9780, 9600, 9700
EXEC dbo.GvAuftBuchung_Persist 1, 100, 1, 2, 9690, 9510, 9790, 9780, 9600, 9700
EXEC dbo.GvAuftBuchung_Persist 1, 100, 1, 30, 9690, 9580, 9790, 9780, 9600, 9700
GO  
IF NOT EXISTS (SELECT * FROM dbo.tAufteilung WHERE flAuftR = 1 AND Rechnungslegung = 1 AND dlNr = 460)
	EXEC dbo.GvAufteilung_Persist 1, N'Variables an Fremdkapital', 2, 2, 1003, -1, 0, 400, 0, 2016, 9999, 1
GO
IF NOT EXISTS (SELECT * FROM dbo.tAufteilung WHERE flAuftR = 1 AND Rechnungslegung = 1 AND dlNr = 460)
BEGIN
	EXEC dbo.GvAuftBuchung_Persist 1, 1003, 1, 1, 880, 890, 9840, 920, 0, 0
	EXEC dbo.GvAuftBuchung_Persist 1, 1003, 1, 2, 2010, 2020, 9840, 2070, 0, 0
	EXEC dbo.GvAuftBuchung_Persist 1, 1003, 1, 30, 880, 890, 9840, 920, 0, 0
END
	GO
----------------------------------------------------------------------------------------------------
--- ENDE #50333 Gewinnverteilung: Aufteilungen und Buchungen je Rechnungslegung
--- AGr, 11.02.2019, DVD 19.2 Build 2
----------------------------------------------------------------------------------------------------
